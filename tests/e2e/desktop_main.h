// The start of a test run once for each of several desktops: its first
// argument names the desktop, and the desktop's own settings go to a
// directory of the test's.
#pragma once

#include <QTemporaryDir>
#include <cstddef>
#include <vector>

namespace e2e {

// The command line left for Qt once the desktop's name is taken off it,
// the program's name first.
struct QtArguments {
    int count = 0;
    std::vector<char *> values;
};

// The index among names of the one the first argument is, the other
// arguments in *rest; -1, with the usage on standard error, where it is
// none of them. noun: what the usage calls them ("DESKTOP").
int TakeDesktopName(int argc, char *argv[], const std::vector<const char *> &names,
                    const char *noun, QtArguments *rest);

// The one of desktops (each with a name) that the first argument names,
// as TakeDesktopName; nullptr where it names none.
template <class Desktop, std::size_t N>
const Desktop *TakeDesktop(int argc, char *argv[], const Desktop (&desktops)[N], const char *noun,
                           QtArguments *rest) {
    std::vector<const char *> names;
    for (const Desktop &d : desktops)
        names.push_back(d.name);
    const int chosen = TakeDesktopName(argc, argv, names, noun, rest);
    return chosen < 0 ? nullptr : &desktops[chosen];
}

// Makes home the settings directory (XDG_CONFIG_HOME), so that none of the
// user's settings are read or written. Where home could not be made,
// returns false and says so on standard error (program: whose).
bool UseAsConfigHome(const char *program, const QTemporaryDir &home);

}  // namespace e2e
