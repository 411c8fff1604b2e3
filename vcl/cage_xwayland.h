// The cage workaround of the platform choice, which cage_xwayland.cpp
// tells of.
#pragma once

namespace vcl {

// Whether the Wayland compositor's XWayland would give the pointer over the
// colour picker to no window (it does under cage), so that the program must
// run on native Wayland there.
bool XWaylandTakesNoPointer();

}  // namespace vcl
