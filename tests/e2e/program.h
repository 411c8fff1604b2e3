// The program under test as the end-to-end tests run it, and the small
// things every end-to-end driver does around it: write a colour in a
// message, save a screenshot of a failure, find a control on the screen.
#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRgb>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

#include "e2e/process.h"
#include "e2e/wait.h"
#include "support/reference_plot.h"

namespace e2e {

using reference_plot::RgbText;

// Saves a screenshot of a failure in the working directory as
// PREFIX-FUNCTION-WHAT.png; says where, or that it could not.
QString SaveScreenshot(const QImage &shot, const QString &prefix, const QString &what);

// Where in shot a rectangle of the given size begins whose top row and
// left and right columns are all in colour, and the pixels before them are
// not; the first such from the top left, if any.
std::optional<QPoint> FindFilled(const QImage &shot, QSize size, QRgb colour);

// The real program, with a configuration and runtime directory of its own;
// ended, politely then for sure, if it still runs when this goes.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // The test's own environment, with the program's own configuration and
    // runtime directory and Qt's English dialogs: the tests type the
    // picker's English shortcuts, and the program follows the desktop's
    // language otherwise.
    QProcessEnvironment Environment() const;

    // Starts the program in env; why not, empty once it runs.
    QString Start(const QProcessEnvironment &env);

    // Starts it through xcb on the current DISPLAY and waits until find()
    // gives exactly one window, which becomes Window(); why not, empty on
    // success. The pointer is parked in the screen's corner first, wherever
    // an earlier run left it, so that nothing in the window starts out under
    // the mouse and the keyboard focus cannot follow the pointer there.
    // what: which windows find() looks for, for the message. extra: variables
    // set for this run on top of Environment().
    QString StartOnX(const std::function<QList<quint32>(QString *error)> &find, const QString &what,
                     const QProcessEnvironment &extra = {});

    quint32 Window() const { return window_; }
    qint64 Pid() const { return process_.processId(); }
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    // All the program has written to its standard error so far.
    QString Errors();

    // Waits at most ms for the program to end by itself and checks it
    // ended with status 0; fails the calling test if not (use CHECKED).
    void ExpectSuccess(int ms = kWaitMs);

private:
    QTemporaryDir home_;
    ChildProcess process_;
    QString errors_;
    quint32 window_ = 0;
};

}  // namespace e2e
