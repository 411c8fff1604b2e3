// A compositor the test runs (weston, sway, cage), with a runtime directory
// (XDG_RUNTIME_DIR) of its own where it opens its sockets; its output kept
// for messages, and ended when this goes, also when the test dies.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "e2e/process.h"

namespace e2e {

class Compositor {
public:
    // Who runs it: the test's own user, or nobody (sway refuses to run as
    // root, and cage starts the program as the user it runs as).
    enum class User { Own, Nobody };

    explicit Compositor(User user = User::Own) : user_(user) {}
    Compositor(const Compositor &) = delete;
    Compositor &operator=(const Compositor &) = delete;

    // Makes the runtime directory, its user's alone; false, with *error,
    // if it cannot.
    bool Prepare(QString *error);
    QString Runtime() const { return runtime_.path(); }
    // Writes a file into the runtime directory, owned by its user; its
    // path, or empty with *error.
    QString WriteFile(const QString &name, const QByteArray &text, QString *error);

    // An environment for it with its runtime directory: the test's own
    // without its displays, or for nobody only PATH and a home of its own
    // (the runtime directory).
    QProcessEnvironment Environment() const;

    // Starts command (program and arguments) in env as its user, through
    // wrapper (a command that runs the rest, e.g. unshare) where given.
    // package: the Debian package that brings the program, for the message.
    bool Start(const QStringList &command, const QProcessEnvironment &env, const char *package,
               QString *error, const QStringList &wrapper = {});
    // Waits until the runtime directory holds a socket matching each of
    // patterns (e.g. "wayland-?"); their full paths in *found, or false
    // with *error if it ended first or opened none.
    bool WaitForSockets(const QStringList &patterns, QStringList *found, QString *error);

    bool Running() const { return process_.state() != QProcess::NotRunning; }
    // The last of what it has printed.
    QString Log();

private:
    User user_;
    QTemporaryDir runtime_;
    ChildProcess process_;
    QString name_;
    QString log_;
};

// Starts weston in compositor, in env, with its Wayland socket named socket
// in the runtime directory, drawing with pixman, its screen never blanking,
// and extra options (the backend and its own); waits for the socket. False,
// with *error, if it ended first or opened none.
bool StartWeston(Compositor &compositor, const QString &socket, const QStringList &extra,
                 const QProcessEnvironment &env, QString *error);

}  // namespace e2e
