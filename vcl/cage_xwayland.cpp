#include "cage_xwayland.h"

#include "platform.h"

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
bool XWaylandTakesNoPointer() {
    return WaylandCompositor() == "cage";
}

}  // namespace vcl
