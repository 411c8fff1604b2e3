// A plot, drawn or on the screen, against the reference picture
// (tests/reference/), for the tests and their tools. Every pixel of the reference is one
// of three colours, the background, the upper side and the underside; a plot
// drawn in other colours is the reference with each of the three replaced by
// its own. Header only, on Qt's QImage alone, so that any test or tool may
// use it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <optional>

namespace reference_plot {

// The three colours a plot is drawn in.
struct Colours {
    QRgb background = 0;
    QRgb upper = 0;
    QRgb under = 0;
};

// The reference picture's own.
inline constexpr Colours kReference{0xF0F0F0u, 0x000000u, 0x000080u};

// A colour as text, "(r,g,b)", for messages.
inline QString RgbText(QRgb c) {
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The reference picture at path, in RGB32; a null image, with *error, if it
// cannot be read or has a pixel in none of its three colours.
inline QImage Load(const QString &path, QString *error) {
    QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (reference.isNull()) {
        *error = QStringLiteral("cannot read the reference picture %1").arg(path);
        return QImage();
    }
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) {
            const QRgb c = reference.pixel(x, y) & 0xFFFFFFu;
            if (c != kReference.background && c != kReference.upper && c != kReference.under) {
                *error = QStringLiteral("the reference %1 has a pixel %2 at (%3,%4)")
                             .arg(path, RgbText(c))
                             .arg(x)
                             .arg(y);
                return QImage();
            }
        }
    return reference;
}

// How the area of shot at at differs from reference drawn in colours:
// empty if it does not, else how many pixels and the first of them.
inline QString Difference(const QImage &shot, QPoint at, const QImage &reference,
                          const Colours &colours) {
    if (!shot.rect().contains(QRect(at, reference.size())))
        return QStringLiteral("the %1x%2 screenshot has no %3x%4 area at (%5,%6)")
            .arg(shot.width())
            .arg(shot.height())
            .arg(reference.width())
            .arg(reference.height())
            .arg(at.x())
            .arg(at.y());
    int differ = 0;
    QString first;
    for (int y = 0; y < reference.height(); ++y) {
        const auto *ref = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        for (int x = 0; x < reference.width(); ++x) {
            const QRgb r = ref[x] & 0xFFFFFFu;
            const QRgb expected = (r == kReference.background ? colours.background
                                   : r == kReference.upper    ? colours.upper
                                                              : colours.under) &
                                  0xFFFFFFu;
            const QRgb found = shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFFu;
            if (found != expected && differ++ == 0)
                first = QStringLiteral("first at (%1,%2) of the plot: expected %3, found %4")
                            .arg(x)
                            .arg(y)
                            .arg(RgbText(expected), RgbText(found));
        }
    }
    if (differ == 0)
        return QString();
    return QStringLiteral("%1 of %2 pixels of the plot at (%3,%4) differ from the reference; %5")
        .arg(differ)
        .arg(reference.width() * reference.height())
        .arg(at.x())
        .arg(at.y())
        .arg(first);
}

// Whether the area of shot at at (inside shot) is reference drawn in
// colours: Difference without the counting, done at the first pixel that
// differs.
inline bool Same(const QImage &shot, QPoint at, const QImage &reference, const Colours &colours) {
    for (int y = 0; y < reference.height(); ++y) {
        const auto *ref = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        for (int x = 0; x < reference.width(); ++x) {
            const QRgb r = ref[x] & 0xFFFFFFu;
            const QRgb expected = r == kReference.background ? colours.background
                                  : r == kReference.upper    ? colours.upper
                                                             : colours.under;
            if ((shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFFu) != (expected & 0xFFFFFFu))
                return false;
        }
    }
    return true;
}

// The colours of a plot at at in shot, read from its corner: its one-pixel
// frame is in the upper side's colour, the pixel inside it in the
// background's; the underside's is given.
inline Colours ColoursAt(const QImage &shot, QPoint at, QRgb under) {
    return {shot.pixel(at + QPoint(1, 1)) & 0xFFFFFFu, shot.pixel(at) & 0xFFFFFFu,
            under & 0xFFFFFFu};
}

// Where in shot reference lies, drawn in colours of the screen's own with
// the underside in under: the first such place from the top left, or why
// there is none.
inline std::optional<QPoint> Find(const QImage &shot, const QImage &reference, QRgb under,
                                  QString *why) {
    const int w = reference.width(), h = reference.height();
    std::optional<QPoint> last;
    for (int y = 0; y + h <= shot.height(); ++y)
        for (int x = 0; x + w <= shot.width(); ++x) {
            // The one-pixel frame is in the upper side's colour.
            const QRgb frame = shot.pixel(x, y);
            if (shot.pixel(x + w - 1, y) != frame || shot.pixel(x, y + h - 1) != frame ||
                shot.pixel(x + w - 1, y + h - 1) != frame || shot.pixel(x + 1, y + 1) == frame)
                continue;
            const QPoint at(x, y);
            if (Same(shot, at, reference, ColoursAt(shot, at, under)))
                return at;
            last = at;
        }
    // Told in full for the last place looked at only: counting every pixel
    // of each place would make a search seconds long on a slow build.
    *why = last ? Difference(shot, *last, reference, ColoursAt(shot, *last, under))
                : QStringLiteral("no frame of the plot's size on the screen");
    return std::nullopt;
}

}  // namespace reference_plot
