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

void Say(QWidget *source, const QString &message) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source, message);
    QAccessible::updateAccessibility(&event);
#else
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != source->window())
        return;
    const QString description = focus->accessibleDescription();
    focus->setAccessibleDescription(message);
    focus->setAccessibleDescription(description);
#endif
}

// Holds a message until its window is active, then says it from the event
// loop, after the focus has been told; it belongs to the window.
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
            if (source_ && QAccessible::isActive())
                Say(source_, message_);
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

}  // namespace

void Announce(QWidget *source, const QString &message) {
    if (!QAccessible::isActive())
        return;
    QWidget *window = source->window();
    delete window->findChild<PendingAnnouncement *>(QLatin1String(PendingAnnouncement::kName),
                                                    Qt::FindDirectChildrenOnly);
    auto *pending = new PendingAnnouncement(source, message);
    if (window->isActiveWindow()) {
        window->removeEventFilter(pending);
        pending->SayLater();
    }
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
