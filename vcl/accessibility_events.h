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

// Tells the user message, which a screen reader speaks without the user
// going to look, once source's window is the active one again (after the
// dialog that made the change has closed). Qt 6.8 on: an announcement, sent
// after the focus has been told; the latest waiting replaces the one
// before. Before 6.8: the description of the window's focus widget, from
// then until it next loses the focus, which a screen reader speaks with the
// focus.
void Announce(QWidget *source, const QString &message);

}  // namespace vcl
