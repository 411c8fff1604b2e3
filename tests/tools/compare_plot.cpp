// Holds the plot in a screenshot against the reference picture: the
// rectangle of the reference's size at X, Y of the screenshot must be the
// reference pixel for pixel, each of its three colours (background, upper
// side, underside) replaced by one colour of the screenshot's own, three
// different ones. The screenshot's colours are those the desktop resolved
// the system colours to, so only the underside's navy is fixed.
// Usage: compare_plot SHOT.png REFERENCE.png X Y
#include <QImage>
#include <QSet>
#include <cstdio>
#include <map>

namespace {

QString Rgb(QRgb c) {
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

int Fail(const QString &why) {
    std::fprintf(stderr, "compare_plot: %s\n", qPrintable(why));
    return 1;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: compare_plot SHOT.png REFERENCE.png X Y\n");
        return 2;
    }
    const QImage shot =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage reference =
        QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull())
        return Fail(QStringLiteral("cannot read the screenshot %1").arg(argv[1]));
    if (reference.isNull())
        return Fail(QStringLiteral("cannot read the reference %1").arg(argv[2]));
    const int left = QByteArray(argv[3]).toInt(), top = QByteArray(argv[4]).toInt();
    if (!shot.rect().contains(QRect(QPoint(left, top), reference.size())))
        return Fail(QStringLiteral("the %1x%2 screenshot has no %3x%4 area at %5,%6")
                        .arg(shot.width())
                        .arg(shot.height())
                        .arg(reference.width())
                        .arg(reference.height())
                        .arg(left)
                        .arg(top));

    std::map<QRgb, QRgb> colourFor;  // reference colour -> screenshot colour
    int differing = 0;
    QString first;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) {
            const QRgb want = reference.pixel(x, y) & 0xFFFFFF;
            const QRgb got = shot.pixel(left + x, top + y) & 0xFFFFFF;
            const auto [it, added] = colourFor.emplace(want, got);
            if (it->second == got)
                continue;
            if (++differing <= 5)
                first += QStringLiteral(" (%1, %2) %3 where the reference's %4 is %5;")
                             .arg(x)
                             .arg(y)
                             .arg(Rgb(got), Rgb(want), Rgb(it->second));
        }
    if (differing)
        return Fail(
            QStringLiteral("%1 pixels differ from the reference:%2").arg(differing).arg(first));
    QSet<QRgb> distinct;
    QString mapping;
    for (const auto &[want, got] : colourFor) {
        distinct.insert(got);
        mapping += QStringLiteral(" %1 as %2").arg(Rgb(want), Rgb(got));
    }
    if (colourFor.size() != 3 || distinct.size() != 3)
        return Fail(QStringLiteral("the plot's colours do not match the reference's three:%1")
                        .arg(mapping));
    constexpr QRgb kNavy = 0x000080;
    if (colourFor.count(kNavy) == 0 || colourFor[kNavy] != kNavy)
        return Fail(QStringLiteral("the underside is not navy:%1").arg(mapping));
    std::printf("compare_plot: the plot is the reference pixel for pixel, drawn in%s\n",
                qPrintable(mapping));
    return 0;
}
