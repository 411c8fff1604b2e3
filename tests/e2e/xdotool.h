// What a user does on the X server, through xdotool: find windows, move
// the mouse and type, give a window the focus and ask which has it.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

#include "e2e/process.h"

namespace e2e {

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

}  // namespace e2e
