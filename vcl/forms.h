// The window class that a program's forms derive from.
//
// A form's layout is a Qt Designer form. Components are found by their
// object names; handlers are the form's slots, named in the layout by the
// dynamic properties "OnCreate" (on the form) and "OnClick" (on a
// component), and bound to those names when the form is built. A handler
// takes the component that raised the event, and every exception that
// escapes it is shown in the error box (errors.h).
//
// An image area's "Legend" names the swatch labels that are its legend;
// assistive technology reads the image's colours from them
// (accessibility.h), and a form whose layout names a label it lacks is
// refused.
#pragma once

#include <QHash>
#include <QMetaMethod>
#include <QPointer>
#include <QWidget>
#include <stdexcept>

#include "colors.h"
#include "font_database.h"
#include "resolution.h"

namespace vcl {

class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    // Also what a label on the form shows while its ParentColor holds: the
    // label reads it by this name (labels.cpp).
    Q_PROPERTY(QString Color READ ColorName WRITE SetColorName)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(QPoint Position READ Position WRITE SetPosition)

public:
    explicit TForm(QWidget *parent = nullptr);

    // The window's background colour.
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }

    // The window font's character height at the design resolution.
    int FontHeight() const { return fontHeight_; }
    void SetFontHeight(int pixels) { fontHeight_ = pixels; }

    // Where the outer frame's top-left corner goes when the window opens.
    QPoint Position() const { return position_; }
    void SetPosition(QPoint position) { position_ = position; }

    // The layout scaling in force: numerator over kDesignTextHeight.
    int ScaleNumerator() const { return scaleNumerator_; }

    // The component whose click handler is running now, if any: what a
    // dialog that the handler opens is for.
    QObject *Clicked() const { return clicked_; }

    // Fires the creation handler, once. An exception from it is shown in
    // the error box and the form carries on.
    void DoCreate();

protected:
    // A derived form calls this at the end of its constructor, once its
    // layout is in place: binds the components and handlers by name, sets
    // up the window, fits the layout to the desktop's resolution
    // (resolution.h) and holds the window at the size that gives it
    // (fixed_size.h). Throws std::runtime_error when the layout and the form
    // do not match.
    void Loaded();

    bool event(QEvent *event) override;

private Q_SLOTS:
    void DispatchClick(QObject *sender);

private:
    QString ColorName() const { return ColorToString(color_); }
    void SetColorName(const QString &name) { SetColor(StringToColor(name)); }
    void ApplyColor();
    void BindComponents();
    QMetaMethod HandlerNamed(const QString &name) const;
    void BindHandlers();
    // Every swatch an image's legend names is a label of the form.
    void CheckLegends() const;
    void Invoke(const QMetaMethod &handler, QObject *sender);

    // Lists the desktop's fonts while the layout's components are made;
    // Loaded waits for it before the first font is measured.
    FontDatabaseLoad fonts_;
    TColor color_ = clBtnFace;
    int fontHeight_ = 11;
    QPoint position_;
    int scaleNumerator_ = kDesignTextHeight;
    QMetaMethod onCreate_;
    bool created_ = false;
    QHash<const QObject *, QMetaMethod> onClick_;
    QPointer<QObject> clicked_;
};

// sender as a T; throws std::runtime_error when it is none.
template <class T>
T *As(QObject *sender) {
    if (T *object = qobject_cast<T *>(sender))
        return object;
    throw std::runtime_error("Недопустимое приведение типа");
}

}  // namespace vcl
