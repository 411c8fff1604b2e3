// The windowing system the program runs on: which one it chooses before Qt
// starts, how to ask which one it is on, and why, where none could be
// started, no window can be opened.
#pragma once

#include <QByteArray>
#include <QString>

namespace vcl {

// Chooses the platform Qt is to start, before it starts. A platform the
// user chose (Qt's -platform option, else QT_QPA_PLATFORM) is used as
// chosen; with none chosen, X11 wherever an X display can be opened, else
// native Wayland (platform.cpp says why). Of a list the user chose
// ("wayland;xcb"), the one Qt will end up on counts until Qt runs: the
// first whose display can be reached.
void ChoosePlatform(int argc, char **argv);

// The platform the program runs on ("xcb", "wayland", "offscreen"...): the
// one Qt runs while it runs, else the one chosen for it. Every question of
// which platform it is asks this.
QString Platform();

// Whether the program runs on native Wayland.
inline bool OnWayland() {
    return Platform().startsWith(QLatin1String("wayland"));
}

// Whether the program runs on an X server (Qt's xcb platform).
inline bool OnX11() {
    return Platform() == QLatin1String("xcb");
}

// The name of the program that serves the Wayland display the session
// names ("cage", "sway"...), as the kernel tells of the socket's other end;
// empty if unknown or none.
QByteArray WaylandCompositor();
// From here to PassOnStartupMessages Qt's messages are held back while its
// windowing system starts. Where it cannot start, Qt would print several
// lines and abort with a core dump; instead the user gets one line that
// says why no window can be opened, and the process ends with status 1.
void HoldStartupMessages();
// The windowing system has started: the held messages are passed on
// unchanged. Where it started with no screen, no window can be opened
// either: the one line, and status 1.
void PassOnStartupMessages();

}  // namespace vcl
