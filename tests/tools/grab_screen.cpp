// Writes a picture of the whole X screen as the X server holds it, or of the
// rectangle X, Y, W × H of it, in the format its name ends in (.png, or
// .ppm for a script that reads the pixels itself).
// Usage: grab_screen [--drawn] OUT.png [X Y W H]
// --drawn: fails with status 3, writing nothing, where the picture is all
// one colour, as a window is that its program has not drawn yet.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <cstdio>

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const bool drawn = argc > 1 && qstrcmp(argv[1], "--drawn") == 0;
    if (drawn) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: grab_screen [--drawn] OUT.png [X Y W H]\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    QRect area = screen->geometry();
    if (argc == 6) {
        int value[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            value[i] = QByteArray(argv[2 + i]).toInt(&ok);
            if (!ok) {
                std::fprintf(stderr, "grab_screen: %s is not a whole number\n", argv[2 + i]);
                return 2;
            }
        }
        const QRect wanted(value[0], value[1], value[2], value[3]);
        if (wanted.isEmpty() || !area.contains(wanted)) {
            std::fprintf(stderr, "grab_screen: %d,%d %dx%d is not inside the %dx%d screen\n",
                         value[0], value[1], value[2], value[3], area.width(), area.height());
            return 2;
        }
        area = wanted;
    }
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull() || shot.size() != area.size()) {
        std::fprintf(stderr, "grab_screen: the X server gave no picture of the screen\n");
        return 1;
    }
    if (drawn) {
        const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb first = image.pixel(0, 0);
        bool flat = true;
        for (int y = 0; flat && y < image.height(); ++y)
            for (int x = 0; flat && x < image.width(); ++x)
                flat = image.pixel(x, y) == first;
        if (flat) {
            std::fprintf(stderr, "grab_screen: the picture is all one colour, not drawn yet\n");
            return 3;
        }
    }
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "grab_screen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
