#include "font_database.h"

#include <QFontDatabase>
#include <QStringList>
#include <system_error>

namespace vcl {

// The listing reads the environment and the locale, which the program
// changes only before the application is up (utf8_locale.cpp, and Qt's own
// start-up): so it starts with the form, not earlier, where it would race
// with them.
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
