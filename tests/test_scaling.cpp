// The layout fitted to the desktop's resolution. Run once per screen in
// screens/: the window font follows pixels per inch / 96, then the whole
// layout follows the measured text height / 13, each edge rounded.
#include <QColorDialog>
#include <QFontInfo>
#include <QScreen>
#include <QtTest>
#include <array>
#include <cmath>

#include "common/plot_probe.h"
#include "vcl/application.h"

namespace {

// Left, top, right and bottom edges of one control.
struct Edges {
    const char *name;
    int left, top, right, bottom;
};

struct ExpectedLayout {
    int ppi;               // the resolution the layout is fitted to
    int windowFontPixels;  // round(11 · ppi / 96), halves away from zero
    int textHeight;        // of "0" in that font, DejaVu Sans
    QSize client;
    int labelFontPixels;  // round(11 · textHeight / 13)
    std::array<Edges, 5> controls;
};

// Worked out by hand from the design: client 624 × 400; Image1 8, 8, 513,
// 393; StaticText1 520, 44, 617, 61; StaticText2 520, 68, 617, 85; Button1
// 520, 8, 617, 33; StaticText3 519, 92, 616, 109.
const ExpectedLayout kLayouts[] = {
    {96,
     11,
     13,
     {624, 400},
     11,
     {{{"Image1", 8, 8, 513, 393},
       {"StaticText1", 520, 44, 617, 61},
       {"StaticText2", 520, 68, 617, 85},
       {"Button1", 520, 8, 617, 33},
       {"StaticText3", 519, 92, 616, 109}}}},
    {120,
     14,
     16,
     {768, 492},
     14,
     {{{"Image1", 10, 10, 631, 484},
       {"StaticText1", 640, 54, 759, 75},
       {"StaticText2", 640, 84, 759, 105},
       {"Button1", 640, 10, 759, 41},
       {"StaticText3", 639, 113, 758, 134}}}},
    {144,
     17,
     20,
     {960, 615},
     17,
     {{{"Image1", 12, 12, 789, 605},
       {"StaticText1", 800, 68, 949, 94},
       {"StaticText2", 800, 105, 949, 131},
       {"Button1", 800, 12, 949, 51},
       {"StaticText3", 798, 142, 948, 168}}}},
    {192,
     22,
     25,
     {1200, 769},
     21,
     {{{"Image1", 15, 15, 987, 756},
       {"StaticText1", 1000, 85, 1187, 117},
       {"StaticText2", 1000, 131, 1187, 163},
       {"Button1", 1000, 15, 1187, 63},
       {"StaticText3", 998, 177, 1185, 210}}}},
    // The ends of the range 72 to 480, where a screen out of it is fitted.
    {72,
     8,
     9,
     {432, 277},
     8,
     {{{"Image1", 6, 6, 355, 272},
       {"StaticText1", 360, 30, 427, 42},
       {"StaticText2", 360, 47, 427, 59},
       {"Button1", 360, 6, 427, 23},
       {"StaticText3", 359, 64, 426, 75}}}},
    {480,
     55,
     64,
     {3072, 1969},
     54,
     {{{"Image1", 39, 39, 2526, 1935},
       {"StaticText1", 2560, 217, 3038, 300},
       {"StaticText2", 2560, 335, 3038, 418},
       {"Button1", 2560, 39, 3038, 162},
       {"StaticText3", 2555, 453, 3033, 537}}}},
};

// The box around every pixel inside a swatch's border that differs from
// its fill: where its caption's ink lies.
QRect InkBox(const QImage &shot, QRgb fill) {
    QRect box;
    for (int y = 1; y < shot.height() - 1; ++y)
        for (int x = 1; x < shot.width() - 1; ++x)
            if ((shot.pixel(x, y) | 0xFF000000u) != fill)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The first pixel of the ring d pixels in from the edges whose colour is
// not (when is is true) or is (when false) the given one; empty when none.
QString RingMismatch(const QImage &shot, int d, QRgb colour, bool is) {
    const int w = shot.width(), h = shot.height();
    for (int x = d; x < w - d; ++x)
        for (int y = d; y < h - d; ++y) {
            if (x != d && x != w - 1 - d && y != d && y != h - 1 - d)
                continue;
            if (((shot.pixel(x, y) | 0xFF000000u) == colour) != is)
                return QStringLiteral("pixel (%1, %2) is #%3")
                    .arg(x)
                    .arg(y)
                    .arg(shot.pixel(x, y) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
        }
    return {};
}

// The screens of screens/: the resolution each reports, the layout it
// takes, and the pixel height of the text of Qt's dialogs (the colour
// picker, the error box): in the range 72 to 480, Qt's own 9 points at the
// screen's resolution; out of it, 9 points at the range's nearer end, set
// in pixels, whatever the screen says.
struct Screen {
    double reported;
    int layoutPpi;
    int dialogFontPixels;
    bool dialogFontInPoints;
};

const Screen kScreens[] = {
    {96, 96, 12, true},   {120, 120, 15, true}, {144, 144, 18, true},
    {192, 192, 24, true}, {1, 72, 9, false},    {100000, 480, 60, false},
};

const Screen *ScreenInUse() {
    const double ppi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    for (const Screen &s : kScreens)
        if (qFuzzyCompare(s.reported, ppi))
            return &s;
    return nullptr;
}

const ExpectedLayout *LayoutForScreen() {
    const Screen *screen = ScreenInUse();
    if (!screen)
        return nullptr;
    for (const ExpectedLayout &layout : kLayouts)
        if (layout.ppi == screen->layoutPpi)
            return &layout;
    return nullptr;
}

}  // namespace

class TestScaling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noScalingByQt();
    void windowFont();
    void clientSize();
    void controlEdges_data();
    void controlEdges();
    void labelFonts();
    void plotterFollowsImage();
    void swatchDrawing_data();
    void swatchDrawing();
    void dialogFontBounded();
    void resolutionBounded_data();
    void resolutionBounded();

private:
    const ExpectedLayout *layout_ = nullptr;
};

void TestScaling::initTestCase() {
    layout_ = LayoutForScreen();
    QVERIFY2(layout_, qPrintable(QStringLiteral("no expected layout for a screen of %1 ppi")
                                     .arg(QGuiApplication::primaryScreen()->logicalDotsPerInch())));
}

void TestScaling::noScalingByQt() {
    // main() left Qt's own high-DPI scaling to the application object to
    // switch off; a second scaling would show as a ratio above 1.
    QCOMPARE(qApp->devicePixelRatio(), 1.0);
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    const PlotProbe form;
    QCOMPARE(form.devicePixelRatio(), 1.0);
}

void TestScaling::windowFont() {
    const PlotProbe form;
    QCOMPARE(form.font().pixelSize(), layout_->windowFontPixels);
    QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(QFontMetrics(form.font()).height(), layout_->textHeight);
    QCOMPARE(form.ScaleNumerator(), layout_->textHeight);
    QCOMPARE(form.Button1->font(), form.font());
}

void TestScaling::clientSize() {
    const PlotProbe form;
    QCOMPARE(form.size(), layout_->client);
    QCOMPARE(form.minimumSize(), layout_->client);
    QCOMPARE(form.maximumSize(), layout_->client);
    // The window's position is not part of the layout and is not scaled.
    QCOMPARE(form.pos(), QPoint(192, 175));
}

void TestScaling::controlEdges_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bottom");
    const ExpectedLayout *layout = LayoutForScreen();
    if (!layout)
        return;
    for (const Edges &e : layout->controls)
        QTest::newRow(e.name) << e.name << e.left << e.top << e.right << e.bottom;
}

void TestScaling::controlEdges() {
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, right);
    QFETCH(int, bottom);
    const PlotProbe form;
    const auto *child = form.findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(child);
    QCOMPARE(child->x(), left);
    QCOMPARE(child->y(), top);
    QCOMPARE(child->x() + child->width(), right);
    QCOMPARE(child->y() + child->height(), bottom);
}

void TestScaling::labelFonts() {
    const PlotProbe form;
    for (const vcl::TStaticText *label : {form.StaticText1, form.StaticText2, form.StaticText3}) {
        QCOMPARE(label->font().pixelSize(), layout_->labelFontPixels);
        QVERIFY(label->font().bold());
        // The design height stays as it was, so scaling never compounds.
        QCOMPARE(label->FontHeight(), 11);
    }
}

void TestScaling::plotterFollowsImage() {
    // The first drawing uses the scaled image area for W × H: the raster,
    // its frame in the upper-side colour, and the horizons' W + 100 columns.
    PlotProbe form;
    form.DoCreate();
    const Edges &image = layout_->controls[0];
    const QSize size(image.right - image.left, image.bottom - image.top);
    QCOMPARE(form.Image1->size(), size);
    QCOMPARE(form.Image1->Picture().size(), size);
    const vcl::TColor frame = vcl::ColorToRGB(vcl::clBtnText);
    vcl::TCanvas &canvas = form.Image1->Canvas();
    QCOMPARE(canvas.Pixel(size.width() - 1, size.height() - 1), frame);
    QCOMPARE(canvas.Pixel(size.width() - 1, 0), frame);
    QCOMPARE(canvas.Pixel(0, size.height() - 1), frame);
    QCOMPARE(form.Horizont.Lower.size(), std::size_t(size.width() + 100));
    QCOMPARE(form.Horizont.Upper.size(), std::size_t(size.width() + 100));
}

void TestScaling::swatchDrawing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checkBorder");
    QTest::addColumn<bool>("checkCentred");
    // StaticText2's fill, clBtnText, is the border's colour, so its border
    // cannot be seen; its caption nearly fills the label, so a caption
    // against the left edge shows plainly only on "Фон".
    QTest::newRow("StaticText1, Фон") << "StaticText1" << true << true;
    QTest::newRow("StaticText2, График (верх)") << "StaticText2" << false << false;
    QTest::newRow("StaticText3, График (низ)") << "StaticText3" << true << false;
}

void TestScaling::swatchDrawing() {
    // The swatch as drawn: a border one pixel wide on all four sides, and
    // the caption centred across the label and beginning at its top (a
    // caption centred vertically sits a row lower at 96 ppi, four at 192).
    QFETCH(QString, name);
    QFETCH(bool, checkBorder);
    QFETCH(bool, checkCentred);
    PlotProbe form;
    form.DoCreate();
    auto *label = form.findChild<vcl::TStaticText *>(name);
    QVERIFY(label);
    const QImage shot = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), label->size());
    const QRgb fill = vcl::RGBToPixel(vcl::ColorToRGB(label->Color()));
    const QRgb border = qRgb(0, 0, 0);

    if (checkBorder) {
        QVERIFY(fill != border);
        const QString outer = RingMismatch(shot, 0, border, true);
        QVERIFY2(outer.isEmpty(), qPrintable("the border is not drawn: " + outer));
        const QString inner = RingMismatch(shot, 1, border, false);
        QVERIFY2(inner.isEmpty(), qPrintable("the border is wider than a pixel: " + inner));
    }

    // The ink begins where a line set at the top of the space inside the
    // border puts the caption's highest glyph.
    const QRect ink = InkBox(shot, fill);
    QVERIFY2(!ink.isEmpty(), "no caption is drawn");
    const QFontMetrics metrics(label->font());
    const int inkTop = 1 + metrics.ascent() + metrics.tightBoundingRect(label->Caption()).top();
    QVERIFY2(ink.top() == inkTop,
             qPrintable(QStringLiteral("the caption's ink begins on row %1, not on row %2 where a "
                                       "caption at the top of the label begins")
                            .arg(ink.top())
                            .arg(inkTop)));
    if (checkCentred) {
        const int leftGap = ink.left() - 1, rightGap = shot.width() - 2 - ink.right();
        QVERIFY2(qAbs(leftGap - rightGap) <= 2,
                 qPrintable(QStringLiteral("the caption is not centred across the label: %1 "
                                           "pixels free on its left, %2 on its right")
                                .arg(leftGap)
                                .arg(rightGap)));
    }
}

void TestScaling::dialogFontBounded() {
    // Qt's own dialogs take their text size from the application font: in
    // points where the screen is in the range, so Qt sizes it for the
    // screen; set in pixels out of it.
    const Screen *screen = ScreenInUse();
    QVERIFY(screen);
    const QFont font = QApplication::font();
    QCOMPARE(font.pixelSize(), screen->dialogFontInPoints ? -1 : screen->dialogFontPixels);
    QCOMPARE(QFontInfo(font).pixelSize(), screen->dialogFontPixels);

    // The program's picker, as it shows.
    PlotProbe form;
    form.DoCreate();
    int pickerFontPixels = 0;
    QObject::connect(form.ColorDialog1, &vcl::TColorDialog::Shown, form.ColorDialog1,
                     [&pickerFontPixels](QColorDialog *picker) {
                         pickerFontPixels = QFontInfo(picker->font()).pixelSize();
                         picker->reject();
                     });
    QVERIFY(!form.ColorDialog1->Execute());
    QCOMPARE(pickerFontPixels, screen->dialogFontPixels);
}

void TestScaling::resolutionBounded_data() {
    QTest::addColumn<double>("reported");
    QTest::addColumn<int>("used");
    QTest::newRow("1: below the range") << 1.0 << vcl::kMinPixelsPerInch;
    QTest::newRow("71.4") << 71.4 << 72;
    QTest::newRow("72: lower end") << 72.0 << 72;
    QTest::newRow("96: design") << 96.0 << 96;
    // A fraction is rounded, not cut off: the layout of 120 for 119.6 and
    // 120.4, and of 144 for 143.6, where 143 would make the window font
    // 16 pixels high instead of 17. (No screen of the tests reports a
    // fraction: the offscreen screens take whole numbers only, and Qt 6.4's
    // xcb rounds the desktop's Xft.dpi itself.)
    QTest::newRow("119.6") << 119.6 << 120;
    QTest::newRow("120.4") << 120.4 << 120;
    QTest::newRow("143.6") << 143.6 << 144;
    QTest::newRow("95.5: a half, up") << 95.5 << 96;
    QTest::newRow("Wayland scale 2") << 192.0 << 192;
    QTest::newRow("Wayland scale 3") << 288.0 << 288;
    QTest::newRow("480: upper end") << 480.0 << 480;
    QTest::newRow("480.6") << 480.6 << 480;
    QTest::newRow("100000: above the range") << 100000.0 << vcl::kMaxPixelsPerInch;
    QTest::newRow("0") << 0.0 << 72;
    QTest::newRow("negative") << -96.0 << 72;
    QTest::newRow("not a number") << std::nan("") << vcl::kDesignPixelsPerInch;
    QTest::newRow("infinite") << HUGE_VAL << vcl::kDesignPixelsPerInch;
}

void TestScaling::resolutionBounded() {
    QFETCH(double, reported);
    QFETCH(int, used);
    QCOMPARE(vcl::BoundedResolution(reported), used);
}

int main(int argc, char *argv[]) {
    // The application object, not the environment, must keep Qt from
    // scaling the window a second time.
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    vcl::TApplication application(argc, argv);
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scaling.moc"
