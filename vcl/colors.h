// Colours as the program stores them: TColor values in two forms.
//
//  - RGB: 0x00BBGGRR, red in the lowest byte, blue in the third.
//  - System colour: high byte 0x80, index in the lowest byte. Such a value
//    names a role of the desktop theme and is resolved to RGB, from the
//    application's palette, each time something is drawn with it.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace vcl {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clNavy = 0x00800000;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnText = 0x80000012;

constexpr bool IsSystemColor(TColor c) {
    return (c & 0xFF000000u) == 0x80000000u;
}

// The plain RGB value of a system colour from the current application
// palette. Throws std::invalid_argument for a value in neither form, or a
// system colour the program does not know.
TColor ResolveColor(TColor c);

// The plain RGB value of c: itself in RGB form, else resolved.
inline TColor ColorToRGB(TColor c) {
    return (c & 0xFF000000u) == 0 ? c : ResolveColor(c);
}

constexpr TColor RGB(int r, int g, int b) {
    return TColor(r & 0xFF) | TColor(g & 0xFF) << 8 | TColor(b & 0xFF) << 16;
}

// Qt's 0xAARRGGBB pixel value of an RGB TColor, fully opaque.
constexpr std::uint32_t RGBToPixel(TColor rgb) {
    return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

// c resolved and converted for Qt.
QColor ToQColor(TColor c);
// The RGB TColor of a QColor (alpha is dropped).
TColor FromQColor(const QColor &c);

// The colour a layout names: an identifier such as "clNavy", or "$00BBGGRR".
// Throws std::invalid_argument for anything else.
TColor StringToColor(const QString &text);
QString ColorToString(TColor c);

}  // namespace vcl
