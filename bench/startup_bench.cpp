// Start-up time of the program against its floor and a bare Qt window, and
// its peak memory against the bare window's, observed from outside through
// the X server (DISPLAY, e.g. an Xvfb).
//
// Usage: startup_bench PROGRAM FLOOR BARE_WINDOW [ROUNDS]
//
// Each run starts the binary, waits for its window to be mapped and then
// grabs the window's area from the screen over and over until the picture
// has stood still for a while. The first frame is the earliest grab that
// already shows the window's settled content (all but a few pixels equal);
// start-up is the time from just before the process starts to midway
// between the request for that grab and for the one before it, between
// which the picture appeared. (The time of the grab's reply would add the
// transfer of the whole area, which a loaded X server drags out, and up to
// a whole poll more.)
// The process's own processor time to that frame (all its threads, read
// at each grab's request the same way) is printed beside it. The peak
// resident memory is the process's VmHWM once it has settled; the
// window is then closed as a window manager would close it, and the process
// must end with status 0. The three binaries take turns, in every order in
// turn, a warm-up run each first; the shortest start-ups and the median
// peaks are compared.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/close_request.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 624, kHeight = 400;  // the window's client area
constexpr auto kSettle = 500ms;             // unchanged this long: settled
constexpr auto kTimeout = 30s;              // for any one step of a run
constexpr double kSameContent = 0.99;       // share of equal pixels
constexpr auto kPollPause = std::chrono::microseconds(300);

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class Display {
public:
    Display() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            throw Failure("cannot connect to the X display (is DISPLAY set?)");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Top-level windows being mapped show up as events on the root.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = Atom("WM_PROTOCOLS");
        deleteWindow_ = Atom("WM_DELETE_WINDOW");
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Drops events left over from earlier runs.
    void DrainEvents() {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // The next top-level window of the given size to be mapped.
    xcb_window_t WaitForMappedWindow(Clock::time_point deadline, pid_t child) {
        const int fd = xcb_get_file_descriptor(connection_);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                xcb_window_t mapped = XCB_NONE;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                    mapped = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                std::free(event);
                if (mapped != XCB_NONE) {
                    const xcb_rectangle_t g = Geometry(mapped);
                    if (g.width == kWidth && g.height == kHeight)
                        return mapped;
                }
            }
            if (xcb_connection_has_error(connection_))
                throw Failure("lost the connection to the X display");
            if (int status; waitpid(child, &status, WNOHANG) == child)
                throw Failure("the process ended before it showed a " + std::to_string(kWidth) +
                              "×" + std::to_string(kHeight) + " window");
            if (Clock::now() > deadline)
                throw Failure("no " + std::to_string(kWidth) + "×" + std::to_string(kHeight) +
                              " window was mapped in time");
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 5);
        }
    }

    xcb_rectangle_t Geometry(xcb_window_t window) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr),
            &std::free);
        if (!g)
            return {0, 0, 0, 0};
        // Without a window manager the parent is the root, so these are
        // screen coordinates.
        return {g->x, g->y, g->width, g->height};
    }

    // What the screen shows in r, as the server holds it.
    std::vector<uint32_t> Grab(const xcb_rectangle_t &r) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, r.x,
                                              r.y, r.width, r.height, ~0u),
                                nullptr),
            &std::free);
        if (!image)
            throw Failure("cannot read the screen");
        const auto *data = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get()));
        const std::size_t n = std::size_t(xcb_get_image_data_length(image.get())) / 4;
        std::vector<uint32_t> pixels(data, data + n);
        for (uint32_t &p : pixels)
            p &= 0x00FFFFFFu;  // the unused byte of a 24-bit visual
        return pixels;
    }

    xcb_rectangle_t ScreenArea() const {
        const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        return {0, 0, s->width_in_pixels, s->height_in_pixels};
    }

    // Asks the window to close, as a window manager's close box does.
    void Close(xcb_window_t window) {
        const xcb_client_message_event_t message = CloseRequest(window, protocols_, deleteWindow_);
        xcb_send_event(connection_, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t Atom(const char *name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, false, uint16_t(std::strlen(name)), name),
                nullptr),
            &std::free);
        if (!reply)
            throw Failure(std::string("cannot look up the X atom ") + name);
        return reply->atom;
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t protocols_ = XCB_NONE, deleteWindow_ = XCB_NONE;
};

double SameShare(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i];
    return double(same) / double(a.size());
}

// The part r of a grab of the area whole.
std::vector<uint32_t> Crop(const std::vector<uint32_t> &pixels, const xcb_rectangle_t &whole,
                           const xcb_rectangle_t &r) {
    std::vector<uint32_t> part;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (x >= whole.x && x < whole.x + whole.width && y >= whole.y &&
                y < whole.y + whole.height)
                part.push_back(pixels[std::size_t(y - whole.y) * whole.width + (x - whole.x)]);
    return part;
}

// VmHWM of a process, in KiB.
long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    throw Failure("cannot read the peak memory of process " + std::to_string(pid));
}

// The processor time every thread of a process has had so far, in
// milliseconds, by the scheduler's own count in nanoseconds.
double ProcessorMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0;
    int counted = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double onProcessor = 0;
        if (schedstat >> onProcessor) {
            ns += onProcessor;
            ++counted;
        }
    }
    if (error || counted == 0)
        throw Failure("cannot read the processor time of process " + std::to_string(pid) + " (" +
                      tasks + "/*/schedstat)");
    return ns / 1e6;
}

struct Sample {
    double startupMs;    // wall-clock time
    double processorMs;  // the process's own processor time to the same frame
    long peakKiB;
};

// Waits for the child to end; its exit status, or a failure.
void AwaitExit(pid_t pid, const std::string &name) {
    const auto deadline = Clock::now() + kTimeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw Failure(name + " did not end after its window was closed");
        }
        std::this_thread::sleep_for(1ms);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure(name + " ended with " +
                      (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                         : "signal " + std::to_string(WTERMSIG(status))));
}

Sample Run(Display &display, const std::string &binary) {
    display.DrainEvents();
    char *argv[] = {const_cast<char *>(binary.c_str()), nullptr};
    // The screen as it is before the window appears.
    const xcb_rectangle_t screen = display.ScreenArea();
    const std::vector<uint32_t> before = display.Grab(screen);
    pid_t pid = 0;
    const auto start = Clock::now();
    if (const int error = posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ))
        throw Failure("cannot start " + binary + ": " + std::strerror(error));
    try {
        const xcb_window_t window = display.WaitForMappedWindow(start + kTimeout, pid);
        const xcb_rectangle_t area = display.Geometry(window);

        // Every change of the picture, with the requests of the grab that
        // first showed it and of the grab before that one: the picture
        // appeared between the two. Before the window was mapped it
        // showed nothing.
        // The process's processor time is read at each request too.
        struct Frame {
            Clock::time_point askedBefore, asked;
            double processorBefore, processor;
            std::vector<uint32_t> pixels;
        };
        std::vector<Frame> frames;
        auto lastChange = Clock::now();
        auto askedBefore = lastChange;
        double processorBefore = ProcessorMs(pid);
        while (Clock::now() - lastChange < kSettle) {
            const double processor = ProcessorMs(pid);
            const auto asked = Clock::now();
            std::vector<uint32_t> pixels = display.Grab(area);
            const auto seen = Clock::now();
            if (frames.empty() || pixels != frames.back().pixels) {
                frames.push_back(
                    {askedBefore, asked, processorBefore, processor, std::move(pixels)});
                lastChange = seen;
            }
            askedBefore = asked;
            processorBefore = processor;
            if (seen - start > kTimeout)
                throw Failure(binary + ": the window's picture did not settle");
            std::this_thread::sleep_for(kPollPause);
        }
        const std::vector<uint32_t> &settled = frames.back().pixels;
        if (SameShare(Crop(before, screen, area), settled) > 0.5)
            throw Failure(binary + ": the window shows hardly anything of its own");
        const auto first = std::find_if(frames.begin(), frames.end(), [&](const Frame &f) {
            return SameShare(f.pixels, settled) >= kSameContent;
        });

        const long peak = PeakResidentKiB(pid);
        display.Close(window);
        AwaitExit(pid, binary);
        return {Ms(first->askedBefore - start) + Ms(first->asked - first->askedBefore) / 2,
                (first->processorBefore + first->processor) / 2, peak};
    } catch (...) {
        if (int status; waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        throw;
    }
}

template <class T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: startup_bench PROGRAM FLOOR BARE_WINDOW [ROUNDS]\n");
        return 2;
    }
    const std::string binaries[3] = {argv[1], argv[2], argv[3]};
    const char *const names[3] = {"program", "floor", "bare window"};
    const int rounds = argc == 5 ? std::atoi(argv[4]) : 15;
    if (rounds < 1) {
        std::fprintf(stderr, "startup_bench: ROUNDS must be a positive number\n");
        return 2;
    }
    // Both run on the X server, whatever platform the caller chose.
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    try {
        Display display;
        for (const std::string &binary : binaries)
            Run(display, binary);  // warm-up: caches, fonts
        std::vector<Sample> samples[3];
        // Each round in another of the six orders, so that a drift over
        // the run weighs on all three alike.
        int order[3] = {0, 1, 2};
        for (int i = 0; i < rounds; ++i) {
            for (int which : order)
                samples[which].push_back(Run(display, binaries[which]));
            std::next_permutation(std::begin(order), std::end(order));
        }
        const auto startups = [](const std::vector<Sample> &s, double Sample::*measure) {
            std::vector<double> v;
            for (const Sample &x : s)
                v.push_back(x.*measure);
            return v;
        };
        const auto peaks = [](const std::vector<Sample> &s) {
            std::vector<long> v;
            for (const Sample &x : s)
                v.push_back(x.peakKiB);
            return v;
        };
        for (int which = 0; which < 3; ++which) {
            std::printf("%-12s start-up ms:", names[which]);
            for (const Sample &s : samples[which])
                std::printf(" %.1f", s.startupMs);
            std::printf("\n%-12s processor ms:", names[which]);
            for (const Sample &s : samples[which])
                std::printf(" %.1f", s.processorMs);
            std::printf("\n%-12s peak KiB:  ", names[which]);
            for (const Sample &s : samples[which])
                std::printf(" %ld", s.peakKiB);
            std::printf("\n");
        }
        // Start-up's shortest rounds: the load of other work on the machine
        // only ever adds to a start-up, so a minimum moves least with it.
        const auto shortest = [&](int which, double Sample::*measure) {
            const std::vector<double> v = startups(samples[which], measure);
            return *std::min_element(v.begin(), v.end());
        };
        const double startProgram = shortest(0, &Sample::startupMs);
        const double startFloor = shortest(1, &Sample::startupMs);
        const double startBare = shortest(2, &Sample::startupMs);
        const double processorProgram = shortest(0, &Sample::processorMs);
        const double processorFloor = shortest(1, &Sample::processorMs);
        const long peakProgram = Median(peaks(samples[0]));
        const long peakBare = Median(peaks(samples[2]));
        // The processor time beside it tells work from waiting: where the
        // two ratios agree, the gap is work the program does.
        std::printf(
            "ROW\tstart-up to first frame in Xvfb / its floor\t%.1f ms\t%.1f ms\t%.3f\t1.05\t"
            "floor: bare window + one redraw + fonts; processor time %.1f / %.1f ms (%.2f); "
            "/ bare window (%.1f ms) %.2f\n",
            startProgram, startFloor, startProgram / startFloor, processorProgram, processorFloor,
            processorProgram / processorFloor, startBare, startProgram / startBare);
        std::printf("ROW\tpeak resident memory / bare window\t%.1f MiB\t%.1f MiB\t%.3f\t1.25\n",
                    peakProgram / 1024.0, peakBare / 1024.0,
                    double(peakProgram) / double(peakBare));
    } catch (const Failure &failure) {
        std::fprintf(stderr, "startup_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
