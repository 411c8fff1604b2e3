// The desktop's fonts, listed ahead of the first font a form measures.
//
// Qt lists the desktop's fonts the first time a font is asked for, and
// fontconfig first reads its whole configuration (the XML files under
// /etc/fonts and the user's own) for that: several milliseconds of the
// program's start-up. A form has that done on a second thread while its
// components are made (Qt's font database may be used from any thread), and
// waits for it before it measures its first font (forms.cpp).
#pragma once

#include <thread>

namespace vcl {

class FontDatabaseLoad {
public:
    // Starts the listing on a second thread; where none can be started, it
    // is left to the first font, as it would be without this.
    FontDatabaseLoad() noexcept;
    // Waits for the listing.
    ~FontDatabaseLoad();
    FontDatabaseLoad(const FontDatabaseLoad &) = delete;
    FontDatabaseLoad &operator=(const FontDatabaseLoad &) = delete;

    // Returns once the fonts are listed. A listing that finds no fonts is
    // not reported here: Qt says so itself, as it would on this thread.
    void Wait() noexcept;

private:
    std::thread loader_;
};

}  // namespace vcl
