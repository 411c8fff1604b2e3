#include "colors.h"

#include <private/qguiapplication_p.h>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace vcl {

namespace {

struct NamedColor {
    const char *name;
    TColor value;
};

constexpr std::array kNamedColors{
    NamedColor{"clBlack", clBlack},
    NamedColor{"clWhite", clWhite},
    NamedColor{"clNavy", clNavy},
    NamedColor{"clWindow", clWindow},
    NamedColor{"clWindowText", clWindowText},
    NamedColor{"clBtnFace", clBtnFace},
    NamedColor{"clBtnText", clBtnText},
};

// The palette role that stands in for each system colour the program uses.
QPalette::ColorRole RoleOf(TColor c) {
    switch (c) {
        case clWindow:
            return QPalette::Base;
        case clWindowText:
            return QPalette::WindowText;
        case clBtnFace:
            return QPalette::Button;
        case clBtnText:
            return QPalette::ButtonText;
        default:
            throw std::invalid_argument(QStringLiteral("Неизвестный системный цвет %1")
                                            .arg(ColorToString(c))
                                            .toStdString());
    }
}

}  // namespace

TColor ResolveColor(TColor c) {
    if (!IsSystemColor(c)) {
        if ((c & 0xFF000000u) != 0)
            throw std::invalid_argument(QStringLiteral("Недопустимое значение цвета %1")
                                            .arg(ColorToString(c))
                                            .toStdString());
        return c;
    }
    // The application's palette where it stands: QGuiApplication::palette()
    // would hand out a copy, and a redraw resolves a colour for every pixel
    // it sets. Qt makes the palette on first use; until then, through it.
    const QPalette::ColorRole role = RoleOf(c);
    if (const QPalette *palette = QGuiApplicationPrivate::app_pal)
        return FromQColor(palette->color(QPalette::Active, role));
    return FromQColor(QGuiApplication::palette().color(QPalette::Active, role));
}

QColor ToQColor(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return QColor(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF));
}

TColor FromQColor(const QColor &c) {
    const QRgb rgb = c.rgb();
    return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

TColor StringToColor(const QString &text) {
    for (const NamedColor &named : kNamedColors)
        if (text == QLatin1String(named.name))
            return named.value;
    // "$" and exactly eight hex digits: toUInt alone would also take a sign
    // or blanks around the digits.
    const auto isHexDigit = [](QChar c) {
        return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) != 0;
    };
    if (text.size() == 9 && text.startsWith(QLatin1Char('$')) &&
        std::all_of(text.begin() + 1, text.end(), isHexDigit))
        return text.mid(1).toUInt(nullptr, 16);
    throw std::invalid_argument(
        QStringLiteral("Неизвестное имя цвета «%1»").arg(text).toStdString());
}

QString ColorToString(TColor c) {
    for (const NamedColor &named : kNamedColors)
        if (c == named.value)
            return QLatin1String(named.name);
    return QStringLiteral("$%1").arg(c, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace vcl
