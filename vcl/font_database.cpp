#include "font_database.h"

#include <QFontDatabase>
#include <QStringList>
#include <system_error>

namespace vcl {

FontDatabaseLoad::FontDatabaseLoad() noexcept {
    try {
        loader_ = std::thread([] { QFontDatabase::families(); });
    } catch (const std::system_error &) {
        // No thread to spare.
    }
}

FontDatabaseLoad::~FontDatabaseLoad() {
    Wait();
}

void FontDatabaseLoad::Wait() noexcept {
    if (loader_.joinable())
        loader_.join();
}

}  // namespace vcl
