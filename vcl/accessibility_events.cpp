#include "accessibility_events.h"

#include <QAccessible>
#include <QSet>
#include <QWidget>

#include "canvas.h"

namespace vcl {

namespace {

void Notify(QObject *object, QAccessible::Event type) {
    QAccessibleEvent event(object, type);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void NotifyNameChanged(QWidget *component) {
    if (QAccessible::isActive())
        Notify(component, QAccessible::NameChanged);
}

void NotifyColorsChanged(const QList<QWidget *> &swatches) {
    if (!QAccessible::isActive())
        return;
    QSet<TImage *> images;
    for (QWidget *label : swatches) {
        Notify(label, QAccessible::DescriptionChanged);
        for (TImage *image : label->window()->findChildren<TImage *>())
            if (Legend(*image).contains(label->objectName()))
                images.insert(image);
    }
    for (TImage *image : std::as_const(images))
        Notify(image, QAccessible::DescriptionChanged);
}

}  // namespace vcl
