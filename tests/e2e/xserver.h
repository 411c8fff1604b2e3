// A private X server for the end-to-end tests, a window manager on it
// where a test wants one, and the few things the tests do on it that a
// user or a window manager would do: find windows, move the mouse and type,
// ask a window to close or to resize, read what a window tells the window
// manager and where its frame is; and how a helper fails a test, waits, and
// runs a helper program.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <optional>

namespace e2e {

// How a helper fails a test: it fails it with Qt Test's own checks
// (QVERIFY2, QFAIL), and its caller, wrapped in CHECKED, stops there. A
// condition asked again and again (WaitFor, ExpectSoon) instead returns why
// it does not hold yet, empty once it does.
#define CHECKED(call)                   \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

// Every wait on the X server or the program ends after this long.
inline constexpr int kWaitMs = 5000;

// Keeps calling done() until it returns an empty string or ms are up,
// handling events in between; returns the last answer, empty when done.
QString WaitFor(const std::function<QString()> &done, int ms = kWaitMs);

// WaitFor that fails the calling test with done()'s last answer if ms run
// out (use CHECKED).
void ExpectSoon(const std::function<QString()> &done, int ms = kWaitMs);

// Ends a process started here: politely first, then for sure.
void EndProcess(QProcess &process);

// Has the process, once started, receive SIGTERM when the test ends in any
// way, also one that runs no destructor (a crash, or Qt Test leaving at
// once on a bad option), so that no server outlives the test.
void EndsWithTest(QProcess &process);

// Xvfb on a display number it picks itself (-displayfd), so that several
// such servers can run side by side.
class XServer {
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    ~XServer() { EndProcess(process_); }

    // Starts the server, with Xvfb's options where given, and waits until it
    // takes connections. On failure returns false and says why in *error.
    bool Start(QString *error, const QStringList &options = {});
    // ":N", once started.
    QString Display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// A window manager on the current DISPLAY, ended when this goes.
class WindowManager {
public:
    WindowManager() = default;
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;
    ~WindowManager() { EndProcess(process_); }

    // Starts command (program and arguments) and waits until it manages
    // the screen: it holds the root window's redirection and has named
    // itself (_NET_SUPPORTING_WM_CHECK). On failure returns false and says
    // why in *error.
    bool Start(const QStringList &command, QString *error);
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    // Waits until the window manager has handled every event sent to it
    // so far: it answers a request for a new window's frame extents
    // (_NET_REQUEST_FRAME_EXTENTS), which it can only read after them. False,
    // with *error, if it ended or gave no answer.
    bool CaughtUp(QString *error);

private:
    QProcess process_;
};

// Runs body against an X server of its own, started with Xvfb's options
// where given, which DISPLAY and Qt's platform (xcb) then name and which
// outlives body; returns body's status, or 1 with the reason on standard
// error (program: whose) if no server starts.
int InPrivateXServer(const char *program, const QStringList &options,
                     const std::function<int()> &body);

// Runs the Qt Test class Test in an X server of its own (InPrivateXServer),
// through Qt's xcb platform.
template <class Test>
int ExecInPrivateXServer(int argc, char *argv[], const QStringList &options = {}) {
    return InPrivateXServer(argv[0], options, [&] {
        QApplication app(argc, argv);
        Test test;
        return QTest::qExec(&test, argc, argv);
    });
}

// What a helper program run to its end printed, or why it failed.
struct ToolResult {
    bool ok = false;
    int exitCode = -1;
    QByteArray output;
    QString error;
};

// Runs a helper program to its end, bounded by kWaitMs: program, found on
// PATH or given by its path (package: the Debian package that brings it,
// for the message; null for the build's own), with args, in env (the test's own where not given)
// and in directory (the test's own where empty).
ToolResult RunTool(const QString &program, const char *package, const QStringList &args,
                   const std::optional<QProcessEnvironment> &env = std::nullopt,
                   const QString &directory = QString());

// Runs xdotool with args on the current DISPLAY (RunTool).
ToolResult Xdotool(const QStringList &args);

// The visible top-level windows of process pid, or of any process when pid
// is 0, whose name matches the regular expression name.
QList<quint32> VisibleWindows(const QString &name, qint64 pid = 0);

// Where a window lies on the screen, in root coordinates, and how big it is.
std::optional<QRect> WindowGeometry(quint32 window, QString *error);

// The window that has the keyboard focus, or 0 if none (or the pointer's).
quint32 FocusedWindow();

// Whether window (named what, for the message) has the keyboard focus;
// why not, empty if it has.
QString FocusIs(quint32 window, const char *what);

// Gives window the keyboard focus, as a window manager does for a window it
// activates, or a user's click (use CHECKED).
void GiveFocus(quint32 window);

// Sends WM_DELETE_WINDOW to window, as a window manager does for its close
// box. Fails (false, *error) when the window does not take part in that
// protocol, since a window manager would then not send it.
bool RequestClose(quint32 window, QString *error);

// The minimum and maximum size a window gives the window manager in its
// WM_NORMAL_HINTS, where it gives them.
struct SizeHints {
    std::optional<QSize> min;
    std::optional<QSize> max;
};
std::optional<SizeHints> NormalHints(quint32 window, QString *error);

// What follows asks the X server on DISPLAY directly, exact where
// xdotool is not (its window geometry counts a window manager's frame
// twice).

// The top-level windows of process pid (by their _NET_WM_PID) that are
// viewable: mapped, and their frame with them.
QList<quint32> ViewableWindows(qint64 pid, QString *error);

// A window's client area in root coordinates.
std::optional<QRect> ClientGeometry(quint32 window, QString *error);

// The window's outer frame in root coordinates: its client area grown by
// the frame the window manager states around it, or, where it states
// none, the window manager's frame window around it.
std::optional<QRect> FrameGeometry(quint32 window, QString *error);

// Asks for a window to be resized, as another program may: a window
// manager decides whether to grant it, and with none the X server does.
bool RequestResize(quint32 window, QSize size, QString *error);

// Sets the X resources that programs started from now on read (the root
// window's RESOURCE_MANAGER, as xrdb does), such as "Xft.dpi:\t144\n".
bool SetResources(const QByteArray &resources, QString *error);

}  // namespace e2e
