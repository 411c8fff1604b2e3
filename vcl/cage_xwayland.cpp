#include "cage_xwayland.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <algorithm>

namespace vcl {

// Workaround (cage 0.1.4 and 0.2.0, XWayland stacking): cage's window
// manager for XWayland puts every new X window at the bottom of the X
// server's stacking order and never raises it, although cage shows it on
// top. XWayland then sends the pointer over the colour picker to no
// window, since by the X server's order the full-screen main window lies
// above it: the picker takes no click. Under cage the program therefore
// chooses native Wayland by itself, where every click arrives (a kiosk
// places every window itself anyway). test_cage (pickerClick, its row
// xcb) shows whether cage still does this. Not reported upstream: no
// report of it was found in cage's tracker (cage-kiosk/cage).
namespace {

// The name of the program that serves the Wayland display the session
// names, as the kernel tells of the socket's other end; empty if unknown.
QByteArray WaylandCompositor() {
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (!path.startsWith('/'))
        path = qgetenv("XDG_RUNTIME_DIR") + '/' + path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return {};
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool known =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0;
    ::close(fd);
    if (!known)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(peer.pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

}  // namespace

bool XWaylandTakesNoPointer() {
    return WaylandCompositor() == "cage";
}

}  // namespace vcl
