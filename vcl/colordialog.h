// The colour picker component: Qt's own colour dialog (the same on every
// desktop), run modally over the window that owns the component.
//
// The component itself is an invisible child of its window, so that a
// Designer form can hold it; the dialog is built when it first runs.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QWidget>
#include <array>
#include <optional>

#include "colors.h"

class QColorDialog;

namespace vcl {

class TColorDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCustomColorCount = 16;
    using TCustomColors = std::array<QRgb, kCustomColorCount>;

    explicit TColorDialog(QWidget *parent = nullptr);

    // The colour the picker starts with; after a confirmed run, the colour
    // chosen, always in RGB form.
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }

    // Runs the picker modally and tells whether the user confirmed. A
    // cancelled run changes nothing, custom colours included. Either way the
    // window the component sits on is made the active window again, so the
    // keyboard works there at once.
    bool Execute();

    // The custom colours as they stand for the next run: unset (white) at
    // start, kept for the run of the program only.
    const TCustomColors &CustomColors() const { return customColors_; }

    // Where a picker of the given size opens: centred across the monitor's
    // whole area and a third of the way down, each quotient truncated.
    static QPoint Placement(const QRect &monitor, const QSize &picker);

Q_SIGNALS:
    // The picker is open and about to wait for the user.
    void Shown(QColorDialog *dialog);

private:
    // The picker is placed in the platform's own pixels (on X11 the X
    // server's), in which the window manager states its frame and tells
    // where it is; Qt's own pixels are larger by ratio_ under
    // QT_SCALE_FACTOR.
    //
    // Where the picker's client area goes so that its outer frame, of the
    // given margins around it, lands at the placement on monitor_.
    QPoint ClientPlacement(const QMargins &frame) const;
    void Place(QPoint client);
    // Once the window manager has told the picker's frame, places the
    // picker by it, if the frame assumed before differs; then reads back
    // where the frame really is and corrects once.
    void KeepPlaced();

    TColor color_ = clBlack;
    TCustomColors customColors_;
    // Made on the first run, owned by the window the component sits on.
    QPointer<QColorDialog> dialog_;
    // The monitor the open picker is placed on and its platform's pixels to
    // one of Qt's, the picker's frame as last told by the window manager, and
    // where its client area was last put.
    QRect monitor_;
    qreal ratio_ = 1;
    std::optional<QMargins> pickerFrame_;
    QPoint placedAt_;
    // How far from where the margins say the window manager put the frame
    // when it mapped the picker, as read back on an earlier opening.
    QPoint mapDrift_;
    // Whether the picker has been moved on this opening, and whether its
    // frame has been read back.
    bool moved_ = false;
    bool readBack_ = false;
};

}  // namespace vcl
