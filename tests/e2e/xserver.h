// A private X server for the end-to-end tests, and a Qt Test class run in
// one of its own.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

#include "e2e/process.h"

namespace e2e {

// Xvfb on a display number it picks itself (-displayfd), so that several
// such servers can run side by side.
class XServer {
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts the server, with Xvfb's options where given, and waits until it
    // takes connections. On failure returns false and says why in *error.
    bool Start(QString *error, const QStringList &options = {});
    // ":N", once started.
    QString Display() const { return display_; }

private:
    ChildProcess process_;
    QString display_;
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

}  // namespace e2e
