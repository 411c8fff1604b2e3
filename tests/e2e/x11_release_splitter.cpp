#include "e2e/x11_release_splitter.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <vector>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How long a hold waits for the program to handle a release: far beyond any
// handling, so that it ends this way only where the program never reports
// the release (where Qt would wait for the press itself, say).
constexpr auto kHoldLimit = std::chrono::seconds(20);

// The display numbers tried for the go-between's own socket, far above
// those the X servers here take for themselves (from 0 up).
constexpr int kFirstDisplay = 500;
constexpr int kLastDisplay = 999;

// The X server's message types that matter here.
constexpr std::uint8_t kReply = 1, kKeyPress = 2, kKeyRelease = 3, kKeymapNotify = 11,
                       kGeneric = 35;

// An abstract Unix socket address, as libxcb tries first for display n.
sockaddr_un DisplayAddress(int n, socklen_t *length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int written =
        std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", n);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + written);
    return address;
}

bool WriteAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A number of bytes bytes long at data[at], in the connection's byte order.
std::uint32_t Card(const std::string &data, std::size_t at, int bytes, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const auto byte = static_cast<std::uint8_t>(data[at + i]);
        value |= static_cast<std::uint32_t>(byte) << (8 * (bigEndian ? bytes - 1 - i : i));
    }
    return value;
}

// One program's connection through the go-between. A hold keeps back the
// server's key events only: replies, errors and other events still pass, as
// the program may wait for one of them while it handles the release.
struct Link {
    int program = -1;
    int server = -1;
    bool bigEndian = false;
    bool programSpoke = false;
    bool setupDone = false;
    // What the server sent that is not yet a whole message.
    std::string pending;
    // The server's key events kept back by the hold, in their order.
    std::deque<std::string> keys;
    // The sequence number of the last message passed on.
    std::uint16_t sequence = 0;
    bool held = false;
    Clock::time_point heldSince;
    std::uint8_t heldKey = 0;
    std::uint32_t heldTime = 0;
    // The next key event passed on is the first after a hold.
    bool afterHold = false;

    std::uint32_t Card(const std::string &data, std::size_t at, int bytes) const {
        return e2e::Card(data, at, bytes, bigEndian);
    }

    // The length of the first whole message in pending, 0 if none is whole.
    std::size_t NextLength() const {
        if (!setupDone)
            return pending.size() < 8 ? 0 : 8 + 4 * std::size_t{Card(pending, 6, 2)};
        if (pending.size() < 32)
            return 0;
        const auto type = static_cast<std::uint8_t>(pending[0] & 0x7f);
        if (type == kReply || type == kGeneric)
            return 32 + 4 * std::size_t{Card(pending, 4, 4)};
        return 32;
    }

    static bool IsKey(const std::string &message) {
        const auto type = static_cast<std::uint8_t>(message[0] & 0x7f);
        return type == kKeyPress || type == kKeyRelease;
    }

    // Passes one message on; false if the program's side is gone. A key
    // event kept back carries an older sequence number than the replies
    // that overtook it: it gets the latest instead, as if the server had
    // sent it then, since Xlib and libxcb take a number going back for one
    // that wrapped around.
    bool Send(std::string &message) {
        if (!setupDone) {
            setupDone = true;
            return WriteAll(program, message.data(), message.size());
        }
        const auto type = static_cast<std::uint8_t>(message[0] & 0x7f);
        if (type != kKeymapNotify) {
            const auto number = static_cast<std::uint16_t>(Card(message, 2, 2));
            if (static_cast<std::int16_t>(number - sequence) >= 0) {
                sequence = number;
            } else {
                message[2] = static_cast<char>(bigEndian ? sequence >> 8 : sequence & 0xff);
                message[3] = static_cast<char>(bigEndian ? sequence & 0xff : sequence >> 8);
            }
        }
        if (!WriteAll(program, message.data(), message.size()))
            return false;
        if (IsKey(message)) {
            const auto key = static_cast<std::uint8_t>(message[1]);
            const std::uint32_t time = Card(message, 4, 4);
            if (type == kKeyPress && afterHold && key == heldKey && time == heldTime) {
                std::printf("split %u\n", time);
                std::fflush(stdout);
            }
            afterHold = false;
            if (type == kKeyRelease) {
                held = true;
                heldSince = Clock::now();
                heldKey = key;
                heldTime = time;
            }
        }
        return true;
    }

    // Passes on the key events kept back, up to the next hold, and the
    // server's whole messages but the key events a hold keeps back; false if
    // the program's side is gone.
    bool Pass() {
        while (!held && !keys.empty()) {
            if (!Send(keys.front()))
                return false;
            keys.pop_front();
        }
        for (std::size_t length = NextLength(); length != 0 && pending.size() >= length;
             length = NextLength()) {
            std::string message = pending.substr(0, length);
            pending.erase(0, length);
            if (setupDone && (held || !keys.empty()) && IsKey(message))
                keys.push_back(std::move(message));
            else if (!Send(message))
                return false;
        }
        return true;
    }

    void Release() {
        if (held) {
            held = false;
            afterHold = true;
        }
    }

    void Close() {
        close(program);
        close(server);
    }
};

}  // namespace

ReleaseSplitter::~ReleaseSplitter() {
    if (thread_.joinable()) {
        const char quit = 'q';
        WriteAll(wake_[1], &quit, 1);
        thread_.join();
    }
    for (const int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

bool ReleaseSplitter::Start(std::string *error) {
    const char *display = std::getenv("DISPLAY");
    if (!display || display[0] != ':') {
        *error = "the go-between needs DISPLAY of a local server (:N), not \"" +
                 std::string(display ? display : "") + "\"";
        return false;
    }
    const std::string name = display + 1;
    const std::size_t dot = name.find('.');
    server_ = name.substr(0, dot);
    const std::string screen = dot == std::string::npos ? std::string() : name.substr(dot);
    if (pipe(wake_) != 0) {
        *error = std::string("the go-between cannot make its pipe: ") + std::strerror(errno);
        return false;
    }
    for (int n = kFirstDisplay; n <= kLastDisplay; ++n) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = DisplayAddress(n, &length);
        if (listener_ >= 0 &&
            bind(listener_, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
            listen(listener_, 4) == 0) {
            setenv("DISPLAY", (":" + std::to_string(n) + screen).c_str(), 1);
            thread_ = std::thread([this] { Run(); });
            return true;
        }
        close(listener_);
        listener_ = -1;
    }
    *error = "the go-between found no free display number from " + std::to_string(kFirstDisplay) +
             " to " + std::to_string(kLastDisplay);
    return false;
}

void ReleaseSplitter::Handled() {
    const char handled = 'h';
    WriteAll(wake_[1], &handled, 1);
}

void ReleaseSplitter::Run() {
    std::list<Link> links;
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        int timeout = -1;
        for (const Link &link : links) {
            fds.push_back({link.program, POLLIN, 0});
            fds.push_back({link.server, POLLIN, 0});
            if (link.held) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    link.heldSince + kHoldLimit - Clock::now());
                const int ms = static_cast<int>(std::max<long long>(left.count(), 0));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            char what = 0;
            if (read(wake_[0], &what, 1) != 1 || what == 'q')
                return;
            for (Link &link : links)
                link.Release();
        }
        std::size_t at = 2;
        for (auto it = links.begin(); it != links.end(); at += 2) {
            Link &link = *it;
            bool open = true;
            char buffer[65536];
            if (fds[at].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = read(link.program, buffer, sizeof buffer);
                // The program's first byte names the byte order of the
                // whole connection.
                if (n > 0 && !link.programSpoke) {
                    link.programSpoke = true;
                    link.bigEndian = buffer[0] == 'B';
                }
                open = n > 0 && WriteAll(link.server, buffer, static_cast<std::size_t>(n));
            }
            if (open && (fds[at + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = read(link.server, buffer, sizeof buffer);
                open = n > 0;
                if (open)
                    link.pending.append(buffer, static_cast<std::size_t>(n));
            }
            if (open && link.held && Clock::now() >= link.heldSince + kHoldLimit) {
                std::printf("unhandled %u\n", link.heldTime);
                std::fflush(stdout);
                link.Release();
            }
            open = open && link.Pass();
            if (open) {
                ++it;
            } else {
                link.Close();
                it = links.erase(it);
            }
        }
        // A new connection after the others, which fds holds in order.
        if (fds[1].revents & POLLIN) {
            Link link;
            link.program = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            link.server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            socklen_t length = 0;
            const sockaddr_un address = DisplayAddress(std::stoi(server_), &length);
            sockaddr_un path{};
            path.sun_family = AF_UNIX;
            std::snprintf(path.sun_path, sizeof path.sun_path, "/tmp/.X11-unix/X%s",
                          server_.c_str());
            if (link.program >= 0 && link.server >= 0 &&
                (connect(link.server, reinterpret_cast<const sockaddr *>(&address), length) == 0 ||
                 connect(link.server, reinterpret_cast<const sockaddr *>(&path), sizeof path) ==
                     0)) {
                links.push_back(link);
            } else {
                std::fprintf(stderr, "the go-between cannot reach the X server on :%s: %s\n",
                             server_.c_str(), std::strerror(errno));
                link.Close();
            }
        }
    }
}

}  // namespace e2e
