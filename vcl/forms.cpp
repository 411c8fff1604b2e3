#include "forms.h"

#include <QEvent>
#include <QMetaProperty>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "accessibility.h"
#include "canvas.h"
#include "errors.h"
#include "labels.h"
#include "platform.h"

namespace vcl {

namespace {

const char *const kOnCreate = "OnCreate";
const char *const kOnClick = "OnClick";

}  // namespace

TForm::TForm(QWidget *parent) : QWidget(parent) {
    InstallAccessibility();
}

void TForm::SetColor(TColor color) {
    color_ = color;
    ApplyColor();
}

void TForm::ApplyColor() {
    // Only the background role is the window's own; every other role still
    // comes from the application's palette, so that a change of the desktop
    // theme reaches the window (as a PaletteChange) and its children.
    QPalette own;
    own.setColor(QPalette::Window, ToQColor(color_));
    setPalette(own);
    setAutoFillBackground(true);
    update();
    NotifyColorChanged(this);
}

bool TForm::event(QEvent *event) {
    // A system colour follows the desktop theme when it changes, and so do
    // the swatches' descriptions of theirs. Qt tells a window of a new
    // application palette by ApplicationPaletteChange, which reaches event()
    // but not changeEvent(), and then by a PaletteChange where the window's
    // own palette changed with it (Qt 6.4 sends one even where it did not,
    // Qt 6.8 does not); both are taken. The comparison ends the
    // PaletteChange that ApplyColor itself causes.
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) {
        if (IsSystemColor(color_) && palette().color(QPalette::Window) != ToQColor(color_))
            ApplyColor();
        else if (type == QEvent::ApplicationPaletteChange)
            NotifyColorChanged(this);
    }
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // The Wayland maximise workaround (HoldSize): the first frame goes to
    // the compositor once this paint is done, and the maximum size is lifted
    // after it.
    if (type == QEvent::Paint && maximumHeld_) {
        maximumHeld_ = false;
        QTimer::singleShot(0, this, [this] { setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); });
    }
#endif
    return QWidget::event(event);
}

void TForm::changeEvent(QEvent *event) {
    if (event->type() == QEvent::WindowStateChange)
        RepaintAll();
    QWidget::changeEvent(event);
}

void TForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (designSize_.isEmpty())
        return;
    // Larger than designed only where a Wayland compositor maximised the
    // window or made it fullscreen: the controls stay together, centred.
    const QPoint offset(std::max(0, (width() - designSize_.width()) / 2),
                        std::max(0, (height() - designSize_.height()) / 2));
    if (offset != contentOffset_) {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                child->move(child->pos() + offset - contentOffset_);
        contentOffset_ = offset;
    }
    RepaintAll();
    // Back in the normal state the window takes its own size again, which a
    // Wayland client is free to choose there. An X window manager may grant
    // another program's resize against the window's fixed size (i3 does);
    // the window takes its own size back there too.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && size() != designSize_)
        resize(designSize_);
}

void TForm::HoldSize() {
    // A fixed size: tiling compositors (sway) float a window whose minimum
    // and maximum size are the same when it is first mapped, and tile any
    // other; they decide once, then.
    setFixedSize(designSize_);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Workaround (Qt 6.4, Wayland maximise): Qt 6.4's Wayland client holds
    // a window to its fixed size even when the compositor maximises it (a
    // compositor may, although a fixed size asks it not to; weston does, and
    // its own decoration's maximise box asks for it), and the compositor
    // then ends the program with a protocol error ("xdg_surface geometry
    // does not match the configured maximized state"); Qt 6.8 takes the
    // compositor's size. So the maximum is lifted once the first frame is
    // drawn (event()): from then on the window may grow, to whatever the
    // compositor gives it while maximised or fullscreen, and is never
    // smaller than designed; resizeEvent keeps its controls centred there
    // and its size in the normal state. canary_wayland_maximise shows which
    // a Qt release does; test_wayland's nestedWeston (weston's maximise and
    // fullscreen keys) fails with this taken out.
    maximumHeld_ = OnWayland();
#endif
}

void TForm::RepaintAll() {
    // Qt moves and resizes a window's controls by copying what its buffer
    // held, and a control that paints all of itself (WA_OpaquePaintEvent)
    // is not painted again. When the window's buffer is new, as after a
    // Wayland compositor's fullscreen or maximise, that copy is black and
    // stays so: every control is painted afresh instead.
    update();
    for (QWidget *child : findChildren<QWidget *>())
        child->update();
}

void TForm::Loaded() {
    BindComponents();
    BindHandlers();
    CheckLegends();
    // A dialog frame: fixed size, a close box, no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    ApplyColor();
    scaleNumerator_ = FitToResolution(*this, fontHeight_);
    designSize_ = size();
    HoldSize();
    // Qt places the outer frame here where the windowing system lets a
    // program place its own window (X11 does; Wayland does not).
    move(position_);
}

void TForm::BindComponents() {
    // Every published property that holds a component takes the child of
    // the same name.
    const QMetaObject *meta = metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty published = meta->property(i);
        const QMetaObject *kind = published.metaType().metaObject();
        if (!kind || !(published.metaType().flags() & QMetaType::PointerToQObject))
            continue;
        QObject *component = findChild<QObject *>(QLatin1String(published.name()));
        if (!component || !component->metaObject()->inherits(kind))
            throw std::runtime_error(QStringLiteral("В макете окна %1 нет компонента %2 типа %3")
                                         .arg(objectName(), QLatin1String(published.name()),
                                              QLatin1String(kind->className()))
                                         .toStdString());
        published.write(this, QVariant(published.metaType(), &component));
    }
}

void TForm::CheckLegends() const {
    for (const TImage *image : findChildren<TImage *>())
        for (const QString &name : Legend(*image))
            if (!findChild<TStaticText *>(name))
                throw std::runtime_error(
                    QStringLiteral("В макете окна %1 у изображения %2 нет подписи %3")
                        .arg(objectName(), image->objectName(), name)
                        .toStdString());
}

QMetaMethod TForm::HandlerNamed(const QString &name) const {
    const QByteArray signature = QMetaObject::normalizedSignature(
        QStringLiteral("%1(QObject*)").arg(name).toLatin1().constData());
    const int index = metaObject()->indexOfSlot(signature.constData());
    if (index < 0)
        throw std::runtime_error(
            QStringLiteral("В окне %1 нет обработчика %2").arg(objectName(), name).toStdString());
    return metaObject()->method(index);
}

void TForm::BindHandlers() {
    if (const QVariant name = property(kOnCreate); name.isValid())
        onCreate_ = HandlerNamed(name.toString());
    for (QObject *component : findChildren<QObject *>()) {
        const QVariant name = component->property(kOnClick);
        if (!name.isValid())
            continue;
        onClick_.insert(component, HandlerNamed(name.toString()));
        if (!connect(component, SIGNAL(Click(QObject *)), this, SLOT(DispatchClick(QObject *))))
            throw std::runtime_error(QStringLiteral("Компонент %1 не сообщает о щелчках")
                                         .arg(component->objectName())
                                         .toStdString());
    }
}

void TForm::DoCreate() {
    if (created_)
        return;
    created_ = true;
    if (onCreate_.isValid())
        Invoke(onCreate_, this);
}

void TForm::DispatchClick(QObject *sender) {
    const auto handler = onClick_.constFind(sender);
    if (handler != onClick_.constEnd())
        Invoke(*handler, sender);
}

void TForm::Invoke(const QMetaMethod &handler, QObject *sender) {
    // Qt lets no exception cross its event loop: this is where a handler's
    // failure ends and the user is told.
    try {
        handler.invoke(this, Qt::DirectConnection, Q_ARG(QObject *, sender));
    } catch (...) {
        ShowError(CurrentExceptionMessage());
    }
}

}  // namespace vcl
