// The windowing system the program runs on: which one it chooses before Qt
// starts, how to ask which one it is on, and why, where none could be
// started, no window can be opened.
#pragma once

#include <QString>

namespace vcl {

// Chooses the platform Qt is to start, before it starts. A platform the
// user chose (Qt's -platform option, else QT_QPA_PLATFORM) is
// used as chosen; with none chosen, X11 wherever an X display can be
// opened, else native Wayland (platform.cpp says why).
void ChoosePlatform(int argc, char **argv);

// Whether the program runs on native Wayland: by the platform Qt runs
// while it runs, else by the platform chosen for it.
bool OnWayland();

// From here to PassOnStartupMessages Qt's messages are held back while its
// windowing system starts. Where it cannot start, Qt would print several
// lines and abort with a core dump; instead the user gets one line that
// says why no window can be opened, and the process ends with status 1.
void HoldStartupMessages();
// The windowing system has started: the held messages are passed on
// unchanged.
void PassOnStartupMessages();

}  // namespace vcl
