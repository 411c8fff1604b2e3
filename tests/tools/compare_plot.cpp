// Holds the plot in a screenshot against the reference picture: the
// rectangle of the reference's size at X, Y of the screenshot must be the
// reference pixel for pixel, each of its three colours replaced by one of
// the screenshot's (support/reference_plot.h). Given BACKGROUND, UPPER and
// UNDER (#RRGGBB), those are the colours; without them the background and
// the upper side are read from the plot's corner, as the desktop resolved
// the system colours, and only the underside's navy is fixed. Either way the
// three must differ.
// Usage: compare_plot SHOT REFERENCE.png X Y [BACKGROUND UPPER UNDER]
#include <QColor>
#include <QImage>
#include <cstdio>

#include "support/reference_plot.h"

namespace {

int Fail(const QString &why) {
    std::fprintf(stderr, "compare_plot: %s\n", qPrintable(why));
    return 1;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc != 5 && argc != 8) {
        std::fprintf(stderr,
                     "usage: compare_plot SHOT REFERENCE.png X Y [BACKGROUND UPPER UNDER]\n");
        return 2;
    }
    const QImage shot =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull())
        return Fail(QStringLiteral("cannot read the screenshot %1").arg(argv[1]));
    QString error;
    const QImage reference = reference_plot::Load(QString::fromLocal8Bit(argv[2]), &error);
    if (reference.isNull())
        return Fail(error);
    const QPoint at(QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
    if (!shot.rect().contains(QRect(at, reference.size())))
        return Fail(QStringLiteral("the %1x%2 screenshot has no %3x%4 area at %5,%6")
                        .arg(shot.width())
                        .arg(shot.height())
                        .arg(reference.width())
                        .arg(reference.height())
                        .arg(at.x())
                        .arg(at.y()));

    reference_plot::Colours colours = reference_plot::ColoursAt(shot, at, 0x000080u);
    if (argc == 8) {
        QRgb given[3];
        for (int i = 0; i < 3; ++i) {
            const QColor colour = QColor::fromString(QLatin1String(argv[5 + i]));
            if (!colour.isValid())
                return Fail(QStringLiteral("%1 is no colour").arg(argv[5 + i]));
            given[i] = colour.rgb() & 0xFFFFFFu;
        }
        colours = {given[0], given[1], given[2]};
    }
    const QString drawn =
        QStringLiteral("background %1, upper side %2, underside %3")
            .arg(reference_plot::RgbText(colours.background),
                 reference_plot::RgbText(colours.upper), reference_plot::RgbText(colours.under));
    if (colours.background == colours.upper || colours.background == colours.under ||
        colours.upper == colours.under)
        return Fail(QStringLiteral("the plot's three colours are not three: %1").arg(drawn));
    if (const QString difference = reference_plot::Difference(shot, at, reference, colours);
        !difference.isEmpty())
        return Fail(QStringLiteral("%1 (drawn in %2)").arg(difference, drawn));
    std::printf("compare_plot: the plot is the reference pixel for pixel, drawn in %s\n",
                qPrintable(drawn));
    return 0;
}
