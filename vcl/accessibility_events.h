// What assistive technology is told when a component changes; what it
// learns of the components is in accessibility.h. Nothing is sent while no
// assistive technology listens.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace vcl {

// A component's name changed.
void NotifyNameChanged(QWidget *component);

// The colours the swatch labels show changed (a swatch's own colour, a new
// window colour, a new desktop theme): the descriptions of the swatches and
// of the images they are the legend of changed with them.
void NotifyColorsChanged(const QList<QWidget *> &swatches);

// Tells the user message, once source's window is the active one again
// (after the dialog that made the change has closed) and its focus has been
// told: as an announcement where Qt has them (6.8 on), else as a change of
// the description of the widget with the focus, which is what a screen
// reader presents of an object other than the one with the focus: the
// description is given back at once. The latest message waiting for a
// window replaces the one before.
void Announce(QWidget *source, const QString &message);

}  // namespace vcl
