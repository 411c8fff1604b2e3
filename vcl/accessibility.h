// What assistive technology (a screen reader, through AT-SPI on Linux)
// learns of our components and what it can do with them. Qt describes its
// own widgets; these interfaces describe ours:
//
//  - a form is a window (a frame to AT-SPI) named by its caption;
//  - an image area is a graphic, named by its accessibleName; its
//    description is that of the swatches its "Legend" property names, so
//    that a user learns which colour stands for what in the picture;
//  - a swatch label is a button named by its caption; its description is
//    its accessibleDescription (what its colour stands for), its colour
//    as #RRGGBB, resolved at the moment it is asked, and its shortcut, as
//    "Изменить: Ctrl+1". Its one action, Press,
//    does what a click does: it emits the label's Click, from the event
//    loop, so that a caller is answered at once even when the click opens
//    a modal dialog;
//  - the colour dialog says whether it is modal.
//
// The colours are read from the components whenever a description is
// asked for; the components tell of a change through accessibility_events.h.
#pragma once

#include <QString>

#include "colors.h"

namespace vcl {

// A colour as people type it into colour pickers, "#RRGGBB", resolved from
// the palette in force now when it is a system colour; never throws (a
// colour that cannot be resolved is said to be unknown, and why).
QString ColorText(TColor color);

// Puts the interfaces above in place, once for the program; every form does
// it when it is made, before its components are.
void InstallAccessibility();

}  // namespace vcl
