// The image area's raster and its canvas operations, and the two forms of
// TColor: plain RGB and desktop system colours resolved when drawn.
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
struct Area {
    vcl::TImage image;
    vcl::TCanvas &canvas;
    Area() : canvas((image.resize(6, 4), image.Canvas())) {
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
    void rgbLayout_data();
    void rgbLayout();
    void systemColoursResolvedWhenDrawn_data();
    void systemColoursResolvedWhenDrawn();
    void colourNames_data();
    void colourNames();
    void colourValues_data();
    void colourValues();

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

    Area area;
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
    QTest::newRow("top left") << QPoint(0, 0) << true;
    QTest::newRow("bottom right") << QPoint(5, 3) << true;
    QTest::newRow("left of the raster") << QPoint(-1, 0) << false;
    QTest::newRow("right of the raster") << QPoint(6, 0) << false;
    QTest::newRow("above the raster") << QPoint(0, -1) << false;
    QTest::newRow("below the raster") << QPoint(0, 4) << false;
    QTest::newRow("far negative") << QPoint(INT_MIN, INT_MIN) << false;
    QTest::newRow("far positive") << QPoint(INT_MAX, 2) << false;
}

void TestCanvas::pixels() {
    QFETCH(QPoint, at);
    QFETCH(bool, inside);

    Area area;
    QStringList expected = AsText(area.image);
    area.canvas.SetPixel(at.x(), at.y(), kPen);
    if (inside) {
        expected[at.y()][at.x()] = QLatin1Char('P');
        QCOMPARE(area.canvas.Pixel(at.x(), at.y()), kPen);
    } else {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, area.canvas.Pixel(at.x(), at.y()));
    }
    QCOMPARE(AsText(area.image), expected);
}

// 0x00BBGGRR: red in the lowest byte, blue in the third.
void TestCanvas::rgbLayout_data() {
    QTest::addColumn<vcl::TColor>("color");
    QTest::addColumn<QColor>("shown");
    QTest::newRow("red") << vcl::TColor(0x000000FF) << QColor(255, 0, 0);
    QTest::newRow("green") << vcl::TColor(0x0000FF00) << QColor(0, 255, 0);
    QTest::newRow("blue") << vcl::TColor(0x00FF0000) << QColor(0, 0, 255);
    QTest::newRow("RGB(0x12, 0x34, 0x56)")
        << vcl::RGB(0x12, 0x34, 0x56) << QColor(0x12, 0x34, 0x56);
}

void TestCanvas::rgbLayout() {
    QFETCH(vcl::TColor, color);
    QFETCH(QColor, shown);

    Area area;
    area.canvas.SetPixel(1, 1, color);
    area.canvas.Brush.Color = color;
    area.canvas.FillRect({2, 1, 3, 2});
    QCOMPARE(QColor(area.image.Picture().pixel(1, 1)), shown);
    QCOMPARE(QColor(area.image.Picture().pixel(2, 1)), shown);
    QCOMPARE(area.canvas.Pixel(1, 1), color);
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

    Area area;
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

void TestCanvas::colourNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<vcl::TColor>("color");
    QTest::newRow("clBlack") << "clBlack" << true << vcl::TColor(0x00000000);
    QTest::newRow("clWhite") << "clWhite" << true << vcl::TColor(0x00FFFFFF);
    QTest::newRow("clNavy") << "clNavy" << true << vcl::TColor(0x00800000);
    QTest::newRow("clWindow") << "clWindow" << true << vcl::TColor(0x80000005);
    QTest::newRow("clWindowText") << "clWindowText" << true << vcl::TColor(0x80000008);
    QTest::newRow("clBtnFace") << "clBtnFace" << true << vcl::TColor(0x8000000F);
    QTest::newRow("clBtnText") << "clBtnText" << true << vcl::TColor(0x80000012);
    QTest::newRow("hex RGB") << "$00563412" << true << vcl::RGB(0x12, 0x34, 0x56);
    QTest::newRow("hex system colour") << "$8000000D" << true << vcl::TColor(0x8000000D);
    QTest::newRow("empty") << "" << false << vcl::TColor(0);
    QTest::newRow("unknown identifier") << "clNowhere" << false << vcl::TColor(0);
    QTest::newRow("name without cl") << "Navy" << false << vcl::TColor(0);
    QTest::newRow("hex too short") << "$563412" << false << vcl::TColor(0);
    QTest::newRow("hex too long") << "$000563412" << false << vcl::TColor(0);
    QTest::newRow("not a hex digit") << "$0056341G" << false << vcl::TColor(0);
    QTest::newRow("C notation") << "0x00563412" << false << vcl::TColor(0);
    QTest::newRow("sign") << "$+0563412" << false << vcl::TColor(0);
    QTest::newRow("blank inside") << "$ 0563412" << false << vcl::TColor(0);
    QTest::newRow("blank after") << "$0563412 " << false << vcl::TColor(0);
}

// A valid name reads as its colour and the colour writes back as the name.
void TestCanvas::colourNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(vcl::TColor, color);

    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, vcl::StringToColor(name));
        return;
    }
    QCOMPARE(vcl::StringToColor(name), color);
    QCOMPARE(vcl::ColorToString(color), name);
}

void TestCanvas::colourValues_data() {
    QTest::addColumn<vcl::TColor>("color");
    QTest::addColumn<bool>("valid");
    QTest::newRow("black") << vcl::TColor(0x00000000) << true;
    QTest::newRow("white") << vcl::TColor(0x00FFFFFF) << true;
    QTest::newRow("high byte 0x01") << vcl::TColor(0x01000000) << false;
    QTest::newRow("high byte 0x7F") << vcl::TColor(0x7F123456) << false;
    QTest::newRow("high byte 0x81") << vcl::TColor(0x81000005) << false;
    QTest::newRow("high byte 0xFF") << vcl::TColor(0xFF000000) << false;
    QTest::newRow("system colour not in use") << vcl::TColor(0x80000001) << false;
}

// RGB values pass unchanged; a value in neither form is refused, by the
// conversion and by drawing alike.
void TestCanvas::colourValues() {
    QFETCH(vcl::TColor, color);
    QFETCH(bool, valid);

    Area area;
    if (valid) {
        QCOMPARE(vcl::ColorToRGB(color), color);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, vcl::ColorToRGB(color));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, area.canvas.SetPixel(0, 0, color));
    area.canvas.Brush.Color = color;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, area.canvas.FillRect(area.canvas.ClipRect()));
}

QTEST_MAIN(TestCanvas)
#include "test_canvas.moc"
