#include "labels.h"

#include <QMouseEvent>
#include <QPainter>

#include "accessibility.h"
#include "forms.h"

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
    if (const auto *form = qobject_cast<const TForm *>(window()))
        return form->Color();
    return color_;
}

void TStaticText::SetColor(TColor color) {
    color_ = color;
    parentColor_ = false;
    update();
    NotifyColorChanged(this);
}

void TStaticText::SetParentColor(bool parentColor) {
    parentColor_ = parentColor;
    update();
    NotifyColorChanged(this);
}

void TStaticText::SetFontColor(TColor color) {
    fontColor_ = color;
    update();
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
