// The Wayland teardown guard, which works around a fault of Qt's Wayland
// client at shut-down (wayland_teardown.cpp tells the fault).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vcl {

// Lives across Qt's teardown on native Wayland: where the teardown has not
// ended after a while, cancels the one read Qt abandoned on its Wayland
// display, so that the thread waiting in it wakes and stops.
class WaylandTeardownGuard {
public:
    WaylandTeardownGuard();
    ~WaylandTeardownGuard();
    WaylandTeardownGuard(const WaylandTeardownGuard &) = delete;
    WaylandTeardownGuard &operator=(const WaylandTeardownGuard &) = delete;

private:
    // Far longer than a sound teardown takes, short enough for the program
    // to end promptly.
    static constexpr std::chrono::milliseconds kStall{500};

    void *library_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace vcl
