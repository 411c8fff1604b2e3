#include "wayland_teardown.h"

#include <dlfcn.h>
#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>

#include "errors.h"

namespace vcl {

// Workaround (Qt 6.4 to 6.8, Wayland teardown): Qt's Wayland client ends
// its two event threads one after the other. The first, told to stop right
// after the main thread prepared a read for it (wl_display_prepare_read),
// leaves without cancelling that read; the second then waits in
// wl_display_read_events for ever, and QWaylandDisplay's destructor waits
// for it: the program never ends. The test canary_wayland_teardown shows
// whether a Qt release still does this; no release is known yet that does
// not, so the guard is on wherever the program runs on native Wayland.
// Not reported upstream: no report of it was found in Qt's tracker
// (QtWayland); the canary's own client is the small case a report needs.
//
// While it lives, a thread of its own waits for the teardown to end; where it
// has not ended after a while, it cancels the one abandoned read on Qt's
// Wayland display. Once only: each cancel takes one reader off the display's
// count, and one too many would make a reader wait for ever in its turn.
WaylandTeardownGuard::WaylandTeardownGuard() {
    using CancelRead = void (*)(void *);
    void *display = QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(
        QByteArrayLiteral("wl_display"));
    // libwayland-client is loaded already, with Qt's Wayland plugin. The
    // function is looked up the way the dynamic linker binds Qt's own calls
    // to it, so that both reach the same one.
    void *library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    const auto cancelRead =
        library ? reinterpret_cast<CancelRead>(dlsym(RTLD_DEFAULT, "wl_display_cancel_read"))
                : nullptr;
    if (!display || !cancelRead) {
        WriteMessageLine(
            "не удалось подготовить завершение работы с Wayland; программа может не "
            "завершиться сама");
        if (library)
            dlclose(library);
        return;
    }
    library_ = library;
    watcher_ = std::thread([this, display, cancelRead] {
        std::unique_lock lock(mutex_);
        if (!ended_.wait_for(lock, kStall, [this] { return done_; }))
            cancelRead(display);
    });
}

WaylandTeardownGuard::~WaylandTeardownGuard() {
    if (!watcher_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_one();
    watcher_.join();
    dlclose(library_);
}

}  // namespace vcl
