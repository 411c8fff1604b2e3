// What assistive technology is told when a component changes; what it
// learns of the components is in accessibility.h. Nothing is sent while no
// assistive technology listens.
#pragma once

#include <QList>

class QWidget;

namespace vcl {

// A component's name changed.
void NotifyNameChanged(QWidget *component);

// The colours the swatch labels show changed (a swatch's own colour, a new
// window colour, a new desktop theme): the descriptions of the swatches and
// of the images they are the legend of changed with them.
void NotifyColorsChanged(const QList<QWidget *> &swatches);

}  // namespace vcl
