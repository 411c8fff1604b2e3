// The Wayland maximise workaround for a window of fixed size, which
// wayland_maximise.cpp tells of.
#pragma once

class QWidget;

namespace vcl {

// Where Qt holds a window of fixed size to it even when a Wayland
// compositor maximises it, lifts the window's maximum size once its first
// frame is drawn; elsewhere does nothing.
void LiftMaximumAfterFirstFrame(QWidget &window);

}  // namespace vcl
