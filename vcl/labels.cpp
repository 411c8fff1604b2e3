#include "labels.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWindow>
#include <stdexcept>
#include <utility>

#include "accessibility.h"
#include "accessibility_events.h"

namespace vcl {

TStaticText::TStaticText(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStaticText::SetCaption(const QString &caption) {
    caption_ = caption;
    update();
    NotifyNameChanged(this);
}

TColor TStaticText::ParentFormColor() const {
    // The Color the form publishes, as its layout names it; a label on a
    // window that is no form (or on none) keeps its own.
    const QWidget *form = window();
    if (form == this)
        return color_;
    const QVariant color = form->property("Color");
    return color.isValid() ? StringToColor(color.toString()) : color_;
}

void TStaticText::SetColor(TColor color) {
    color_ = color;
    parentColor_ = false;
    update();
    NotifyColorsChanged({this});
    // A colour set while the window is shown is a user's choice: it is
    // spoken without the user going to look.
    if (isVisible())
        Announce(this, QStringLiteral("%1: %2").arg(caption_, ColorText(Color())));
}

void TStaticText::SetParentColor(bool parentColor) {
    parentColor_ = parentColor;
    update();
    NotifyColorsChanged({this});
}

void TStaticText::SetFontColor(TColor color) {
    fontColor_ = color;
    update();
}

QKeySequence TStaticText::ShortCut() const {
    return shortCut_ ? shortCut_->key() : QKeySequence();
}

void TStaticText::SetShortCut(const QKeySequence &key) {
    if (!shortCut_) {
        shortCut_ = new QShortcut(this);
        shortCut_->setContext(Qt::WindowShortcut);
        // Held down, the key would open the picker again as soon as it
        // closed: only a new press clicks, by the window's key events.
        shortCut_->setAutoRepeat(false);
        connect(shortCut_, &QShortcut::activated, this, [this] {
            if (std::exchange(newPress_, false))
                Q_EMIT Click(this);
        });
    }
    shortCut_->setKey(key);
}

void TStaticText::SetShortCutName(const QString &name) {
    const QKeySequence key = QKeySequence::fromString(name, QKeySequence::PortableText);
    if (!name.isEmpty() && (key.isEmpty() || key[0].key() == Qt::Key_unknown))
        throw std::runtime_error(QStringLiteral("У подписи %1 неизвестная клавиша «%2»")
                                     .arg(objectName(), name)
                                     .toStdString());
    SetShortCut(key);
}

void TStaticText::showEvent(QShowEvent *event) {
    // The shortcut's key events go to the window, whichever widget has the
    // focus; installing the filter again replaces it.
    if (QWindow *handle = window()->windowHandle())
        handle->installEventFilter(this);
    QWidget::showEvent(event);
}

bool TStaticText::eventFilter(QObject *watched, QEvent *event) {
    // Qt asks the window (with a shortcut override event) before it
    // activates a shortcut for a press, so that event stands for the press.
    const int key = shortCut_ ? shortCut_->key()[0].key() : Qt::Key_unknown;
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (static_cast<QKeyEvent *>(event)->key() == key)
                newPress_ = held_.NewPress(*static_cast<QKeyEvent *>(event));
            break;
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent *>(event)->key() == key)
                held_.Release(*static_cast<QKeyEvent *>(event));
            break;
        case QEvent::FocusOut:
            held_.Clear();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TStaticText::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRect box = rect();
    painter.fillRect(box, ToQColor(Color()));
    // The border: a plain black line just inside the edges.
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(ToQColor(fontColor_));
    painter.setFont(font());
    painter.drawText(box.adjusted(1, 1, -1, -1),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, caption_);
}

void TStaticText::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    event->accept();
}

void TStaticText::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        Q_EMIT Click(this);
}

}  // namespace vcl
