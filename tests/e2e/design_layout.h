// The window as designed (window/Unit1.ui), as the end-to-end drivers look
// for it from outside: where it opens, how big its client area is, where its
// controls lie in client coordinates at scale 1, where the colour picker
// belongs, and the colours the layout names. The drivers' X servers and compositors all give a
// screen of kScreen's size.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>

namespace e2e::layout {

// Where the window's outer frame asks to be, and its client area's size.
inline constexpr QPoint kPosition(192, 175);
inline constexpr QSize kClientSize(624, 400);
inline constexpr QRect kScreen(0, 0, 1280, 1024);

// The plot's image area, "Ok", and the swatches "График (верх)" and
// "График (низ)".
inline constexpr QRect kImage1(8, 8, 505, 385);
inline constexpr QRect kButton1(520, 8, 97, 25);
inline constexpr QRect kStaticText2(520, 68, 97, 17);
inline constexpr QRect kStaticText3(519, 92, 97, 17);
// A pixel of "График (низ)"'s own colour, clear of its border and caption.
inline constexpr QPoint kStaticText3Fill(3, 14);

// Inside one of the colour picker's cells (its basic and custom colours),
// and inside its preview of the colour it holds, clear of their frames.
inline constexpr QSize kCellInside(10, 10);
inline constexpr QSize kPreviewInside(40, 40);

// Where the colour picker's outer frame of the given size belongs on
// monitor: centred across it and a third of the way down, each quotient
// truncated, in the screen's own pixels.
inline constexpr QRect PickerRule(const QRect &monitor, const QSize &frame) {
    return QRect(QPoint(monitor.left() + (monitor.width() - frame.width()) / 2,
                        monitor.top() + (monitor.height() - frame.height()) / 3),
                 frame);
}

// "График (низ)"'s colour (clNavy), and the picker's red among its basic
// colours, which the plot does not use.
inline constexpr QRgb kNavy = 0xFF000080u;
inline constexpr QRgb kRed = 0xFFFF0000u;

}  // namespace e2e::layout
