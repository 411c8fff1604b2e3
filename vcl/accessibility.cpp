#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QMetaObject>
#include <exception>

#include "canvas.h"
#include "labels.h"

namespace vcl {

namespace {

// A colour as people type it into colour pickers, "#RRGGBB", resolved from
// the palette in force now when it is a system colour.
QString ColorText(TColor color) {
    try {
        return ToQColor(color).name(QColor::HexRgb).toUpper();
    } catch (const std::exception &e) {
        // A screen reader's query cannot fail: the description says why
        // the colour is not known instead.
        return QStringLiteral("цвет неизвестен (%1)").arg(QString::fromUtf8(e.what()));
    }
}

// What the label's colour stands for, and the colour.
QString SwatchDescription(const TStaticText &label) {
    const QString colour = ColorText(label.Color());
    const QString role = label.accessibleDescription();
    return role.isEmpty() ? colour : QStringLiteral("%1: %2").arg(role, colour);
}

// The label's shortcut as the desktop writes keys, "Ctrl+1"; empty for none.
QString ShortCutText(const TStaticText &label) {
    return label.ShortCut().toString(QKeySequence::NativeText);
}

// The form checked, when it was built, that each name is one of its labels.
QList<TStaticText *> LegendOf(const TImage &image) {
    QList<TStaticText *> swatches;
    for (const QString &name : Legend(image))
        if (auto *label = image.window()->findChild<TStaticText *>(name))
            swatches.append(label);
    return swatches;
}

class AccessibleSwatch : public QAccessibleWidget {
public:
    explicit AccessibleSwatch(TStaticText *label) : QAccessibleWidget(label, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        const auto *label = static_cast<const TStaticText *>(widget());
        switch (t) {
            case QAccessible::Name:
                return label->accessibleName().isEmpty() ? label->Caption()
                                                         : label->accessibleName();
            case QAccessible::Description:
                return SwatchDescription(*label);
            case QAccessible::Accelerator:
                return ShortCutText(*label);
            default:
                return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &actionName) override {
        if (actionName != pressAction())
            return;
        // Queued, as Qt's own buttons do their press: the click may open a
        // modal dialog, and the caller must have its answer before that.
        // The label is the context: a label gone by then is not clicked.
        auto *label = static_cast<TStaticText *>(widget());
        QMetaObject::invokeMethod(
            label, [label] { Q_EMIT label->Click(label); }, Qt::QueuedConnection);
    }

    // The shortcut presses the label as a click does.
    QStringList keyBindingsForAction(const QString &actionName) const override {
        const QString key = ShortCutText(*static_cast<const TStaticText *>(widget()));
        if (actionName != pressAction() || key.isEmpty())
            return {};
        return {key};
    }
};

class AccessibleImage : public QAccessibleWidget {
public:
    explicit AccessibleImage(TImage *image) : QAccessibleWidget(image, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Description)
            return QAccessibleWidget::text(t);
        QStringList parts;
        for (const TStaticText *label : LegendOf(*static_cast<const TImage *>(widget())))
            parts.append(SwatchDescription(*label));
        return parts.isEmpty() ? QString() : parts.join(QStringLiteral(". ")) + QLatin1Char('.');
    }
};

// A window whose tree holds only the components it shows: the colour
// picker component, an invisible child, stays out of it (its dialog, when
// open, is a window of its own).
class AccessibleForm : public QAccessibleWidget {
public:
    explicit AccessibleForm(QWidget *form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return int(Shown().size()); }

    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> shown = Shown();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown[index])
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        return child ? int(Shown().indexOf(child->object())) : -1;
    }

private:
    QList<QWidget *> Shown() const {
        QList<QWidget *> shown;
        for (QWidget *child : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && !child->isHidden())
                shown.append(child);
        return shown;
    }
};

// Workaround (Qt 6.4 to 6.8, accessible picker): Qt's own interface for the
// colour dialog leaves out that it is modal, so a screen reader is not told
// that the window behind it takes no input. Here the dialog's interface says
// so. The test test_accessibility (its case qtLeavesOutThatThePickerIsModal)
// shows whether a release still leaves it out; none is known yet that does
// not. Not reported upstream: no report of it was found in Qt's tracker
// (Accessibility).
class AccessibleDialog : public QAccessibleWidget {
public:
    explicit AccessibleDialog(QDialog *dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = widget()->isModal();
        return s;
    }
};

QAccessibleInterface *Factory(const QString &className, QObject *object) {
    // Asked with each class name from the object's own up through its
    // bases: answer only for the object's own class, so that a derived
    // class with an interface of Qt's keeps it.
    if (!object || !object->isWidgetType() || className != object->metaObject()->className())
        return nullptr;
    if (auto *label = qobject_cast<TStaticText *>(object))
        return new AccessibleSwatch(label);
    if (auto *image = qobject_cast<TImage *>(object))
        return new AccessibleImage(image);
    // A form by its class's name: forms install these interfaces, and are
    // made of the components described here.
    if (object->inherits("vcl::TForm"))
        return new AccessibleForm(static_cast<QWidget *>(object));
    if (className == QLatin1String("QColorDialog"))
        return new AccessibleDialog(static_cast<QDialog *>(object));
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    // Qt keeps each factory once however often it is installed.
    QAccessible::installFactory(Factory);
}

}  // namespace vcl
