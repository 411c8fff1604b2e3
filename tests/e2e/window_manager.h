// A window manager on the private X server, started where a test wants one.
#pragma once

#include <QString>
#include <QStringList>

#include "e2e/process.h"

namespace e2e {

// A window manager on the current DISPLAY, ended when this goes.
class WindowManager {
public:
    WindowManager() = default;
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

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
    ChildProcess process_;
};

}  // namespace e2e
