#include "accessibility_events.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include "canvas.h"

namespace vcl {

namespace {

void Notify(QObject *object, QAccessible::Event type) {
    QAccessibleEvent event(object, type);
    QAccessible::updateAccessibility(&event);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Holds a message until its window is active, then announces it from the
// event loop, after the focus has been told; it belongs to the window.
class PendingAnnouncement : public QObject {
public:
    PendingAnnouncement(QWidget *source, const QString &message)
        : QObject(source->window()), source_(source), message_(message) {
        setObjectName(kName);
        source->window()->installEventFilter(this);
    }

    static constexpr const char *kName = "vcl-pending-announcement";

    void SayLater() {
        QTimer::singleShot(0, this, [this] {
            if (source_ && QAccessible::isActive()) {
                QAccessibleAnnouncementEvent event(source_, message_);
                QAccessible::updateAccessibility(&event);
            }
            deleteLater();
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::WindowActivate) {
            watched->removeEventFilter(this);
            SayLater();
        }
        return false;
    }

private:
    QPointer<QWidget> source_;
    QString message_;
};
#else
// Gives a widget a description until it next loses the focus, then gives
// back its own; it belongs to the widget.
class FocusDescription : public QObject {
public:
    FocusDescription(QWidget *widget, const QString &message)
        : QObject(widget), own_(widget->accessibleDescription()) {
        setObjectName(kName);
        widget->setAccessibleDescription(message);
        widget->installEventFilter(this);
    }

    static constexpr const char *kName = "vcl-focus-description";

    // Gives the widget its own description back.
    void Restore() {
        auto *widget = static_cast<QWidget *>(parent());
        widget->removeEventFilter(this);
        widget->setAccessibleDescription(own_);
        deleteLater();
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::FocusOut)
            Restore();
        return false;
    }

private:
    QString own_;
};
#endif

}  // namespace

void Announce(QWidget *source, const QString &message) {
    if (!QAccessible::isActive())
        return;
    QWidget *window = source->window();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Found by name: the class has no meta-object of its own.
    delete window->findChild<QObject *>(QLatin1String(PendingAnnouncement::kName),
                                        Qt::FindDirectChildrenOnly);
    auto *pending = new PendingAnnouncement(source, message);
    if (window->isActiveWindow()) {
        window->removeEventFilter(pending);
        pending->SayLater();
    }
#else
    // Qt 6.4 tells a changed description without its text, which a screen
    // reader must ask for, and Orca 43 presents no change of an object other
    // than the one with the focus: the message goes into the description of
    // the widget that gets the focus back, which the screen reader speaks
    // as the window becomes active again.
    QWidget *focus = window->focusWidget();
    if (!focus)
        return;
    // Found by name: the class has no meta-object of its own.
    if (QObject *before = focus->findChild<QObject *>(QLatin1String(FocusDescription::kName),
                                                      Qt::FindDirectChildrenOnly))
        static_cast<FocusDescription *>(before)->Restore();
    new FocusDescription(focus, message);
#endif
}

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
