// The floor of start-up: the bare window (bare_window.cpp) plus what the
// program cannot leave out before its first frame: one redraw, here the
// minimal loop of the same x87 arithmetic (x87_floor.h) done before the
// window is shown, and the program's fonts, DejaVu Sans at 11 pixels,
// regular and bold, drawn in the window with the picture.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <utility>

#include "bench/x87_floor.h"

namespace {

// The picture of the floor's plot in the program's default colours.
QImage PictureOf(const x87floor::Plot &plot) {
    const QRgb colours[] = {qRgb(240, 240, 240), qRgb(0, 0, 0), qRgb(0, 0, 128)};
    QImage picture(plot.Width(), plot.Height(), QImage::Format_RGB32);
    for (int y = 0; y < plot.Height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < plot.Width(); ++x)
            line[x] = colours[plot.Pixels()[std::size_t(y) * plot.Width() + x]];
    }
    return picture;
}

// The plot where the program's image area is, the button's caption in the
// regular font and the swatches' captions in the bold one, where the
// program has them.
class FloorWindow : public QWidget {
public:
    explicit FloorWindow(QImage picture) : picture_(std::move(picture)) {
        QFont regular(QStringLiteral("DejaVu Sans"));
        regular.setPixelSize(11);
        setFont(regular);
        // Both fonts loaded before the window is shown, as the program
        // loads its own when it fits its layout.
        QFont bold = regular;
        bold.setBold(true);
        fontHeights_ = QFontMetrics(regular).height() + QFontMetrics(bold).height();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.drawImage(8, 8, picture_);
        painter.drawText(QRect(520, 8, 97, 25), Qt::AlignCenter, QStringLiteral("Ok"));
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        const QString captions[] = {QStringLiteral("Фон"), QStringLiteral("График (верх)"),
                                    QStringLiteral("График (низ)")};
        for (int i = 0; i < 3; ++i)
            painter.drawText(QRect(520, 44 + 24 * i, 97, 17), Qt::AlignHCenter | Qt::AlignTop,
                             captions[i]);
    }

private:
    QImage picture_;
    int fontHeights_ = 0;
};

}  // namespace

int main(int argc, char *argv[]) {
    // As the program does, so that both start Qt alike.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    x87floor::Plot plot(505, 385);
    plot.Draw();
    FloorWindow window(PictureOf(plot));
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setFixedSize(624, 400);
    window.move(192, 175);
    window.show();
    return app.exec();
}
