// A go-between for one program and the X server on DISPLAY, in the
// program's own process (xcb_key_repeat_client.cpp): it listens on a display
// number of its own, points DISPLAY at it and passes every byte on either
// way, except that after each key release it passes to the program it holds
// back whatever the server sends next until the program says it has handled
// that release (Handled). A press the server sent along with the release,
// as it does for a held key's repeat, thus reaches the program in a read of
// its own, after the release has been dealt with.
//
// It prints "split TIME" on standard output when the first press passed on
// after a hold came at the time of the release held for (the server's pair),
// and "unhandled TIME" when a hold ended at its deadline instead.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace e2e {

class ReleaseSplitter {
public:
    ReleaseSplitter() = default;
    ReleaseSplitter(const ReleaseSplitter &) = delete;
    ReleaseSplitter &operator=(const ReleaseSplitter &) = delete;
    ~ReleaseSplitter();

    // Listens and points DISPLAY at itself; false with *error if it cannot.
    bool Start(std::string *error);

    // The program has handled the release last passed on to it.
    void Handled();

private:
    void Run();

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::string server_;
    std::thread thread_;
};

}  // namespace e2e
