// A window of fixed size: the size its layout gives it. A Wayland
// compositor may still make it larger (maximised or fullscreen), and an X
// window manager may grant another program's resize of it: its controls
// then stay together, centred, and in the normal state the window takes its
// own size back.
#pragma once

class QWidget;

namespace vcl {

// Fixes the window at its present size, once its layout is scaled.
void HoldFixedSize(QWidget &window);

}  // namespace vcl
