// Preloaded (LD_PRELOAD) into a Qt Wayland client by the tests, never part
// of the program. Three jobs:
//
// - It brings the race of Qt's Wayland teardown about. Qt's event thread
//   waits for the main thread to prepare a read for it
//   (wl_display_prepare_read) and then polls; when it is told to stop right
//   after such a read was prepared, before it looked again, it leaves
//   without cancelling the read, and the frame event thread then waits in
//   wl_display_read_events for ever. Here the event thread, woken with a
//   read prepared, holds back until the stop (Qt writes one NUL byte into
//   the thread's pipe, sets its quitting flag, then wakes the thread), so
//   that it looks only once the stop is complete.
//   A client of the tests' own calls wayland_teardown_probe_arm() when it
//   is about to quit: the probe asks the compositor for an answer, which
//   wakes the event thread, and holds its next wake with a read prepared
//   with no limit; it asks for one more answer then, which the frame event
//   thread (polling the same connection) goes to read, and that read waits
//   for the one held. The client sees both (wayland_teardown_probe_held())
//   and quits: the race happens every time, and the frame event thread is
//   left waiting wherever Qt still abandons the read. (Should the main
//   thread come to read meanwhile, the hold lets go for it and the next
//   wake is held instead.) With WAYLAND_TEARDOWN_PROBE_STALL set, for the
//   program, which knows nothing of the probe, every wake with a read
//   prepared is held, at most half a second while the program runs on.
//
// - Where the client's one hold ends with the stop, it says so on standard
//   error: the race then happened, whatever the thread does next.
//
// - With WAYLAND_TEARDOWN_PROBE_LOG naming a file, it appends a line there
//   for every wl_display_cancel_read called by a thread that is neither
//   the main thread nor one of Qt's Wayland event threads (that is, by the
//   program's own teardown guard), and says whether the display was still
//   connected then and how many threads were waiting in
//   wl_display_read_events: where the teardown has stalled, one is.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<bool> stopAsked{false};
// The condition variable a held thread waited on (one at a time), and
// whether the stop has woken it since.
std::atomic<pthread_cond_t *> heldOn{nullptr};
std::atomic<bool> stopWoke{false};
std::atomic<bool> armed{false};
std::atomic<bool> held{false};
std::atomic<int> othersWaitingToRead{0};  // of them, threads other than the main one
std::atomic<bool> disconnected{false};
std::atomic<int> waitingToRead{0};  // threads inside wl_display_read_events
// Whether this thread is inside wl_display_read_events, which waits on a
// condition variable of libwayland's own: no wake of Qt's.
thread_local bool reading = false;
// Reads the main thread has prepared so far, and how many of them there
// were when this thread last read or cancelled one: a wake with more since
// is one with a read prepared for it.
std::atomic<long> mainPrepared{0};
thread_local long preparedAtLastRead = 0;
thread_local bool preparing = false;  // inside one of the prepare calls
// The display Qt reads from, as the prepare calls name it.
std::atomic<void *> theDisplay{nullptr};

// Qt names both of its Wayland threads "WaylandEventThread", which the
// kernel keeps to 15 characters.
bool InQtEventThread() {
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, "WaylandEventThr") == 0;
}

bool InMainThread() {
    return syscall(SYS_gettid) == getpid();
}

void Sleep(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

void Sync();

// Called as Qt's event thread returns from waiting on cond, with mutex (the
// wait condition's own) locked: holds back (see above). The mutex is let go
// meanwhile, so that the stop can wake cond once it has set the quitting
// flag; the hold ends only then, or for the program's runs at the limit.
void HoldBack(pthread_cond_t *cond, pthread_mutex_t *mutex) {
    if (reading || !InQtEventThread() || mainPrepared.load() == preparedAtLastRead)
        return;
    const bool stall = std::getenv("WAYLAND_TEARDOWN_PROBE_STALL") != nullptr;
    bool expected = true;
    const bool once = armed.compare_exchange_strong(expected, false);
    if (!once && !stall)
        return;
    pthread_cond_t *none = nullptr;
    if (!heldOn.compare_exchange_strong(none, cond))
        return;
    pthread_mutex_unlock(mutex);
    if (once) {
        // The compositor's answer wakes the frame event thread, which polls
        // the same connection; its read then waits for the one held here.
        Sync();
        held.store(true);
    }
    // The main thread come to read would wait for the read held, and the
    // client would never quit: the hold lets go for it, and the next wake
    // is held in its place.
    const auto mainReads = [] { return waitingToRead.load() > othersWaitingToRead.load(); };
    for (int waited = 0; (once || waited < 500) && !stopWoke.load() && !(once && mainReads());
         ++waited)
        Sleep(1);
    if (once && !stopWoke.load()) {
        held.store(false);
        armed.store(true);
    }
    if (once && stopWoke.load()) {
        std::fprintf(stderr,
                     "wayland_teardown_probe: the stop came while Qt's event thread "
                     "was held after a wake\n");
        std::fflush(stderr);
    }
    heldOn.store(nullptr);
    pthread_mutex_lock(mutex);
}

// libwayland-client is loaded by Qt's Wayland plugin, after this library.
void *Wayland(const char *name) {
    void *library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void *function = library ? dlsym(library, name) : nullptr;
    if (!function) {
        std::fprintf(stderr, "wayland_teardown_probe: no %s in libwayland-client\n", name);
        std::abort();
    }
    return function;
}

// Asks the compositor for an answer (wl_display_sync), one nobody listens
// for, and sends the request at once.
void Sync() {
    using Marshal = void *(*)(void *, unsigned, const void *, unsigned, unsigned, ...);
    static const auto marshal = reinterpret_cast<Marshal>(Wayland("wl_proxy_marshal_flags"));
    static const auto version =
        reinterpret_cast<unsigned (*)(void *)>(Wayland("wl_proxy_get_version"));
    static const auto flush = reinterpret_cast<int (*)(void *)>(Wayland("wl_display_flush"));
    static const void *const callback = Wayland("wl_callback_interface");
    void *display = theDisplay.load();
    if (!display) {
        std::fprintf(stderr, "wayland_teardown_probe: no display to ask for an answer\n");
        std::abort();
    }
    constexpr unsigned kSyncRequest = 0;  // wl_display.sync
    marshal(display, kSyncRequest, callback, version(display), 0u, nullptr);
    flush(display);
}

// The definition this library stands in front of. version: the one to
// take where the C library keeps several (on amd64 an unversioned lookup of
// pthread_cond_wait can give the old one of glibc 2.2.5); where there is no
// such version (arm64 has one of each), the only one.
template <class Function>
Function Next(const char *name, const char *version) {
    void *next = version ? dlvsym(RTLD_NEXT, name, version) : nullptr;
    if (!next)
        next = dlsym(RTLD_NEXT, name);
    if (!next) {
        std::fprintf(stderr, "wayland_teardown_probe: no %s to stand in front of\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(next);
}

}  // namespace

extern "C" {

int pthread_cond_wait(pthread_cond_t *cond, pthread_mutex_t *mutex) {
    static int (*real)(pthread_cond_t *, pthread_mutex_t *);
    if (!real)
        real = Next<decltype(real)>("pthread_cond_wait", "GLIBC_2.3.2");
    const int result = real(cond, mutex);
    HoldBack(cond, mutex);
    return result;
}

int pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex,
                           const struct timespec *until) {
    static int (*real)(pthread_cond_t *, pthread_mutex_t *, const struct timespec *);
    if (!real)
        real = Next<decltype(real)>("pthread_cond_timedwait", "GLIBC_2.3.2");
    const int result = real(cond, mutex, until);
    HoldBack(cond, mutex);
    return result;
}

int pthread_cond_clockwait(pthread_cond_t *cond, pthread_mutex_t *mutex, clockid_t clock,
                           const struct timespec *until) {
    static int (*real)(pthread_cond_t *, pthread_mutex_t *, clockid_t, const struct timespec *);
    if (!real)
        real = Next<decltype(real)>("pthread_cond_clockwait", "GLIBC_2.34");
    const int result = real(cond, mutex, clock, until);
    HoldBack(cond, mutex);
    return result;
}

// Qt's EventThread::stop() writes one NUL byte into the thread's pipe.
ssize_t write(int fd, const void *data, size_t size) {
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = Next<decltype(real)>("write", nullptr);
    struct stat kind;
    if (size == 1 && *static_cast<const char *>(data) == '\0' && fstat(fd, &kind) == 0 &&
        S_ISFIFO(kind.st_mode))
        stopAsked.store(true);
    return real(fd, data, size);
}

// After the stop's byte and the quitting flag, Qt's EventThread::stop()
// wakes the thread (QWaitCondition::wakeOne).
int pthread_cond_signal(pthread_cond_t *cond) {
    static int (*real)(pthread_cond_t *);
    if (!real)
        real = Next<decltype(real)>("pthread_cond_signal", "GLIBC_2.3.2");
    const int result = real(cond);
    if (stopAsked.load() && cond == heldOn.load())
        stopWoke.store(true);
    return result;
}

int pthread_cond_broadcast(pthread_cond_t *cond) {
    static int (*real)(pthread_cond_t *);
    if (!real)
        real = Next<decltype(real)>("pthread_cond_broadcast", "GLIBC_2.3.2");
    const int result = real(cond);
    if (stopAsked.load() && cond == heldOn.load())
        stopWoke.store(true);
    return result;
}

// The next wake of Qt's event thread with a read prepared for it is held
// until the stop, however long; an answer asked of the compositor wakes it.
// A client ended from outside (SIGTERM) says first where the hold stands.
void wayland_teardown_probe_arm() {
    signal(SIGTERM, [](int) {
        char line[200];
        const int n = std::snprintf(
            line, sizeof line,
            "wayland_teardown_probe: ended with the hold %s, %s, %d thread(s) reading (%d not "
            "the main one), %ld reads prepared by the main thread\n",
            armed.load() ? "armed" : "not armed", heldOn.load() ? "on" : "off",
            waitingToRead.load(), othersWaitingToRead.load(), mainPrepared.load());
        if (n > 0 && ::write(2, line, std::min<size_t>(size_t(n), sizeof line - 1)) < 0) {
        }
        signal(SIGTERM, SIG_DFL);
        raise(SIGTERM);
    });
    armed.store(true);
    Sync();
}

// Whether that wake has come and is held, and the frame event thread waits
// in its read for the read held.
int wayland_teardown_probe_held() {
    return held.load() && othersWaitingToRead.load() > 0 ? 1 : 0;
}

int wl_display_prepare_read_queue(void *display, void *queue) {
    static int (*real)(void *, void *);
    if (!real)
        real = reinterpret_cast<decltype(real)>(Wayland("wl_display_prepare_read_queue"));
    const bool outer = !preparing;
    preparing = true;
    const int result = real(display, queue);
    preparing = !outer;
    theDisplay.store(display);
    if (outer && result == 0 && InMainThread())
        ++mainPrepared;
    return result;
}

int wl_display_prepare_read(void *display) {
    static int (*real)(void *);
    if (!real)
        real = reinterpret_cast<decltype(real)>(Wayland("wl_display_prepare_read"));
    const bool outer = !preparing;
    preparing = true;
    const int result = real(display);
    preparing = !outer;
    theDisplay.store(display);
    if (outer && result == 0 && InMainThread())
        ++mainPrepared;
    return result;
}

void wl_display_cancel_read(void *display) {
    static void (*real)(void *);
    if (!real)
        real = reinterpret_cast<decltype(real)>(Wayland("wl_display_cancel_read"));
    const bool gone = disconnected.load();
    const char *log = std::getenv("WAYLAND_TEARDOWN_PROBE_LOG");
    if (log && !InQtEventThread() && !InMainThread()) {
        if (std::FILE *file = std::fopen(log, "a")) {
            if (gone)
                std::fprintf(file, "cancelled a read on a display already disconnected\n");
            else
                std::fprintf(file, "cancelled a read while %d thread(s) waited to read\n",
                             waitingToRead.load());
            std::fclose(file);
        }
    }
    preparedAtLastRead = mainPrepared.load();
    // A display already freed is not touched again.
    if (!gone)
        real(display);
}

int wl_display_read_events(void *display) {
    static int (*real)(void *);
    if (!real)
        real = reinterpret_cast<decltype(real)>(Wayland("wl_display_read_events"));
    preparedAtLastRead = mainPrepared.load();
    const bool main = InMainThread();
    // In this order, so that the main thread never seems to read when
    // another does.
    if (!main)
        ++othersWaitingToRead;
    ++waitingToRead;
    reading = true;
    const int result = real(display);
    reading = false;
    --waitingToRead;
    if (!main)
        --othersWaitingToRead;
    return result;
}

void wl_display_disconnect(void *display) {
    static void (*real)(void *);
    if (!real)
        real = reinterpret_cast<decltype(real)>(Wayland("wl_display_disconnect"));
    real(display);
    disconnected.store(true);
}

}  // extern "C"
