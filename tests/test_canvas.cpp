// The image area's raster and its canvas operations: rectangles and pixels,
// system colours resolved each time something is drawn, and colours in
// neither form refused (the colours themselves: test_colors).
#include <QApplication>
#include <QPalette>
#include <QTest>
#include <climits>
#include <stdexcept>

#include "support/raster_text.h"
#include "vcl/canvas.h"
#include "vcl/colors.h"

namespace {

constexpr vcl::TColor kBase = vcl::RGB(1, 2, 3);
constexpr vcl::TColor kBrush = vcl::RGB(10, 20, 30);
constexpr vcl::TColor kPen = vcl::RGB(200, 100, 50);

// The raster as text: . base, B brush, P pen, ? other.
QStringList AsText(const vcl::TImage &image) {
    return RasterAsText(image.Picture(), {{kBase, '.'}, {kBrush, 'B'}, {kPen, 'P'}});
}

// A 6 × 4 image area whose raster is filled with the base colour.
struct ImageArea {
    vcl::TImage image;
    vcl::TCanvas &canvas;
    ImageArea() : canvas((image.resize(6, 4), image.Canvas())) {
        canvas.Brush.Color = kBase;
        canvas.FillRect(canvas.ClipRect());
    }
};

}  // namespace

class TestCanvas : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rectangles_data();
    void rectangles();
    void pixels_data();
    void pixels();
    void systemColoursResolvedWhenDrawn_data();
    void systemColoursResolvedWhenDrawn();
    void coloursInNeitherFormRefused_data();
    void coloursInNeitherFormRefused();

private:
    QPalette original_ = QApplication::palette();
};

void TestCanvas::rectangles_data() {
    QTest::addColumn<bool>("outline");  // Rectangle, else FillRect
    QTest::addColumn<QRect>("edges");   // left, top and right, bottom as x, y, width, height
    QTest::addColumn<QStringList>("expected");

    const auto edges = [](int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); };
    // clang-format off
    QTest::newRow("fill: right and bottom exclusive") << false << edges(1, 1, 4, 3)
        << QStringList{"......", ".BBB..", ".BBB..", "......"};
    QTest::newRow("fill: clipped to the raster") << false << edges(-2, -1, 2, 9)
        << QStringList{"BB....", "BB....", "BB....", "BB...."};
    QTest::newRow("fill: the whole raster, as a redraw fills it") << false << edges(0, 0, 6, 4)
        << QStringList{"BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB"};
    QTest::newRow("fill: all but the last column") << false << edges(0, 0, 5, 4)
        << QStringList{"BBBBB.", "BBBBB.", "BBBBB.", "BBBBB."};
    QTest::newRow("fill: far beyond every edge") << false << edges(-50, -50, 50, 50)
        << QStringList{"BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB"};
    QTest::newRow("fill: no width") << false << edges(3, 1, 3, 3)
        << QStringList{"......", "......", "......", "......"};
    QTest::newRow("fill: right before left") << false << edges(4, 1, 2, 3)
        << QStringList{"......", "......", "......", "......"};
    QTest::newRow("rectangle: outline on left, right - 1, top, bottom - 1") << true << edges(1, 0, 5, 4)
        << QStringList{".PPPP.", ".PBBP.", ".PBBP.", ".PPPP."};
    QTest::newRow("rectangle: over the clip rectangle") << true << edges(0, 0, 6, 4)
        << QStringList{"PPPPPP", "PBBBBP", "PBBBBP", "PPPPPP"};
    QTest::newRow("rectangle: one column wide") << true << edges(2, 0, 3, 3)
        << QStringList{"..P...", "..P...", "..P...", "......"};
    QTest::newRow("rectangle: clipped, outline off the raster") << true << edges(-1, -1, 3, 3)
        << QStringList{"BBP...", "BBP...", "PPP...", "......"};
    QTest::newRow("rectangle: no height") << true << edges(1, 2, 5, 2)
        << QStringList{"......", "......", "......", "......"};
    // clang-format on
}

void TestCanvas::rectangles() {
    QFETCH(bool, outline);
    QFETCH(QRect, edges);
    QFETCH(QStringList, expected);

    ImageArea area;
    QCOMPARE(area.canvas.ClipRect().Right, 6);
    QCOMPARE(area.canvas.ClipRect().Bottom, 4);
    area.canvas.Brush.Color = kBrush;
    area.canvas.Pen.Color = kPen;
    const int l = edges.x(), t = edges.y(), r = edges.x() + edges.width(),
              b = edges.y() + edges.height();
    if (outline)
        area.canvas.Rectangle(l, t, r, b);
    else
        area.canvas.FillRect({l, t, r, b});
    QCOMPARE(AsText(area.image), expected);
}

void TestCanvas::pixels_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("direct");
    const std::pair<const char *, QPoint> places[] = {
        {"top left", QPoint(0, 0)},
        {"bottom right", QPoint(5, 3)},
        {"left of the raster", QPoint(-1, 0)},
        {"right of the raster", QPoint(6, 0)},
        {"above the raster", QPoint(0, -1)},
        {"below the raster", QPoint(0, 4)},
        {"far negative", QPoint(INT_MIN, INT_MIN)},
        {"far positive", QPoint(INT_MAX, 2)},
    };
    // Through SetPixel, and stored straight into the raster as a redraw does.
    for (const bool direct : {false, true})
        for (const auto &[name, at] : places)
            QTest::addRow("%s%s", name, direct ? ", direct" : "")
                << at << QRect(0, 0, 6, 4).contains(at) << direct;
}

void TestCanvas::pixels() {
    QFETCH(QPoint, at);
    QFETCH(bool, inside);
    QFETCH(bool, direct);

    ImageArea area;
    QStringList expected = AsText(area.image);
    if (direct)
        area.canvas.Pixels().Set(at.x(), at.y(), vcl::RGBToPixel(kPen));
    else
        area.canvas.SetPixel(at.x(), at.y(), kPen);
    if (inside) {
        expected[at.y()][at.x()] = QLatin1Char('P');
        QCOMPARE(area.canvas.Pixel(at.x(), at.y()), kPen);
    } else {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, area.canvas.Pixel(at.x(), at.y()));
    }
    QCOMPARE(AsText(area.image), expected);
}

void TestCanvas::systemColoursResolvedWhenDrawn_data() {
    QTest::addColumn<vcl::TColor>("color");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::newRow("clBtnFace") << vcl::clBtnFace << QPalette::Button;
    QTest::newRow("clBtnText") << vcl::clBtnText << QPalette::ButtonText;
    QTest::newRow("clWindow") << vcl::clWindow << QPalette::Base;
    QTest::newRow("clWindowText") << vcl::clWindowText << QPalette::WindowText;
}

// A pixel drawn with a system colour takes the theme's colour of that
// moment; a later theme changes later drawing only.
void TestCanvas::systemColoursResolvedWhenDrawn() {
    QFETCH(vcl::TColor, color);
    QFETCH(QPalette::ColorRole, role);

    const auto theme = [&](const QColor &c) {
        QPalette palette = original_;
        palette.setColor(role, c);
        QApplication::setPalette(palette);
    };
    const QColor first(0x11, 0x22, 0x33), second(0xC0, 0xB0, 0xA0);

    ImageArea area;
    theme(first);
    area.canvas.SetPixel(0, 0, color);
    theme(second);
    area.canvas.SetPixel(1, 0, color);
    area.canvas.Brush.Color = color;
    area.canvas.FillRect({2, 0, 3, 1});
    area.canvas.Pen.Color = color;
    area.canvas.Brush.Color = kBrush;
    area.canvas.Rectangle(3, 0, 4, 1);
    QApplication::setPalette(original_);

    for (int x = 0; x < 4; ++x)
        QCOMPARE(QColor(area.image.Picture().pixel(x, 0)), x == 0 ? first : second);
}

void TestCanvas::coloursInNeitherFormRefused_data() {
    QTest::addColumn<vcl::TColor>("color");
    QTest::newRow("high byte 0x01") << vcl::TColor(0x01000000);
    QTest::newRow("high byte 0x7F") << vcl::TColor(0x7F123456);
    QTest::newRow("high byte 0x81") << vcl::TColor(0x81000005);
    QTest::newRow("high byte 0xFF") << vcl::TColor(0xFF000000);
    QTest::newRow("system colour not in use") << vcl::TColor(0x80000001);
}

// Drawing with a value in neither form is refused, as its conversion is
// (test_colors), and leaves the raster as it was.
void TestCanvas::coloursInNeitherFormRefused() {
    QFETCH(vcl::TColor, color);

    ImageArea area;
    const QStringList before = AsText(area.image);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, area.canvas.SetPixel(0, 0, color));
    area.canvas.Brush.Color = color;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, area.canvas.FillRect(area.canvas.ClipRect()));
    QCOMPARE(AsText(area.image), before);
}

QTEST_MAIN(TestCanvas)
#include "test_canvas.moc"
