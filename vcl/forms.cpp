#include "forms.h"

#include <QEvent>
#include <QMetaProperty>
#include <stdexcept>

#include "accessibility.h"
#include "accessibility_events.h"
#include "canvas.h"
#include "errors.h"
#include "fixed_size.h"
#include "labels.h"

namespace vcl {

namespace {

const char *const kOnCreate = "OnCreate";
const char *const kOnClick = "OnClick";

// The form's swatch labels, whose colours may follow the form's.
QList<QWidget *> Swatches(const TForm &form) {
    const QList<TStaticText *> labels = form.findChildren<TStaticText *>();
    return QList<QWidget *>(labels.begin(), labels.end());
}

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
    NotifyColorsChanged(Swatches(*this));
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
            NotifyColorsChanged(Swatches(*this));
    }
    return QWidget::event(event);
}

void TForm::Loaded() {
    BindComponents();
    BindHandlers();
    CheckLegends();
    // A dialog frame: fixed size, a close box, no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    ApplyColor();
    fonts_.Wait();
    scaleNumerator_ = FitToResolution(*this, fontHeight_);
    HoldFixedSize(*this);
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
    if (handler == onClick_.constEnd())
        return;
    // Handlers may nest (a click handled inside a dialog's own loop).
    const QPointer<QObject> outer = clicked_;
    clicked_ = sender;
    Invoke(*handler, sender);
    clicked_ = outer;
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
