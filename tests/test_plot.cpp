// The floating-horizon plotter: the sampling loops, the projection and its
// rounding, the two horizon tests, and the picture they leave in the raster.
//
// Most fixtures draw into a tiny raster with a surface simple enough that
// every expected pixel can be worked out by hand; the default picture is
// compared with one made by an independent script (tests/reference/).
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "common/plot_probe.h"
#include "support/raster_text.h"
#include "support/reference_plot.h"

namespace {

constexpr vcl::TColor kBackground = vcl::RGB(240, 240, 240);
constexpr vcl::TColor kUpperSide = vcl::RGB(0, 0, 0);
constexpr vcl::TColor kUnderside = vcl::RGB(0, 0, 128);

// A window whose image area is width × height, in the three plain colours,
// after its creation handler has set the default domain and drawn once.
std::unique_ptr<PlotProbe> MakeForm(int width, int height) {
    auto form = std::make_unique<PlotProbe>();
    // The raster is made at the area's size on first use, so this must come
    // before the first drawing.
    form->Image1->setGeometry(8, 8, width, height);
    form->StaticText1->SetColor(kBackground);
    form->StaticText2->SetColor(kUpperSide);
    form->StaticText3->SetColor(kUnderside);
    form->FormCreate(nullptr);
    return form;
}

// The raster as text: B background, U upper side, L underside, ? anything
// else. A failed comparison names the first row that differs.
QStringList AsText(const QImage &picture) {
    return RasterAsText(picture, {{kBackground, 'B'}, {kUpperSide, 'U'}, {kUnderside, 'L'}});
}

// What a redraw leaves before its first sample: the background with a
// one-pixel frame in the upper-side colour.
QStringList Framed(int width, int height) {
    const QString edge(width, QLatin1Char('U'));
    QString inside = QString(width, QLatin1Char('B'));
    inside[0] = inside[width - 1] = QLatin1Char('U');
    QStringList lines;
    for (int y = 0; y < height; ++y)
        lines << (y == 0 || y == height - 1 ? edge : inside);
    return lines;
}

// Loop values as the plotter must make them: start, then each value plus
// the extended step, stored back to double, while <= stop.
std::vector<double> Accumulate(double start, double stop, Extended step) {
    std::vector<double> values;
    for (double v = start; v <= stop; v = double(Extended(v) + step))
        values.push_back(v);
    return values;
}

// --- A surface that records every call ---------------------------------

struct Sample {
    double x, y;
};
std::vector<Sample> recorded;

double Recording(double x, double y) {
    recorded.push_back({x, y});
    return SurfaceFunc(x, y);
}

// --- A surface scripted row by row -------------------------------------
//
// Row j of the walk (y = -5 + j·0.04) gets z = (t_j - shift) / 20 with
// shift = y + 5, so every sample of the row projects to r = shift + 20·z = t_j
// and, for an integer t_j, has the row H - t_j in every column.
// The front row has shift 0 exactly, so there z = t_0 / 20 and r is exactly
// 20·z: a t_0 of 2.5 gives a true tie. Rows past the script repeat its last
// entry.

QList<double> script;
// What the raster and the horizons held when the first sample was taken.
QStringList pictureAtFirstSample;
THorizont horizonsAtFirstSample;
QPointer<PlotProbe> scriptedForm;

double Scripted(double, double y) {
    if (pictureAtFirstSample.isEmpty() && scriptedForm) {
        pictureAtFirstSample = AsText(scriptedForm->Image1->Picture());
        horizonsAtFirstSample = scriptedForm->Horizont;
    }
    const double shift = y + 5.0;
    const qsizetype row = std::min<qsizetype>(qRound(shift / 0.04), script.size() - 1);
    return (script[row] - shift) / 20.0;
}

// --- A flat plane, with or without one raised sample --------------------

double Flat(double, double) {
    return -9.5;
}

// The 14th sample (x = -4.87...) of the 182nd row (y = 2.24...). With W = 20
// its column is (x + 5)·20/10 + (y + 5) = 0.2599999999999944578 +
// 7.240000000000005098 = 7.4999999999999995559 in extended: column 7. Each
// operand taken to double, the sum comes out as exactly 7.5, a tie that
// would go to column 8.
constexpr double kRaisedX = -0x1.37ae147ae147ep+2;
constexpr double kRaisedY = 0x1.1eb851eb851f7p+1;

double FlatWithOneRaised(double x, double y) {
    return x == kRaisedX && y == kRaisedY ? 30.0 : -9.5;
}

// --- Events during a redraw ---------------------------------------------

bool timerFired = false;
bool queuedCallRan = false;
bool eventDuringRedraw = false;
int imagePaints = 0;
int paintsDuringRedraw = 0;

double Watching(double x, double y) {
    if (timerFired || queuedCallRan)
        eventDuringRedraw = true;
    paintsDuringRedraw = std::max(paintsDuringRedraw, imagePaints);
    return SurfaceFunc(x, y);
}

// Counts the paint events of the widgets it filters in *count.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(int *count) : count_(count) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++*count_;
        return QObject::eventFilter(watched, event);
    }

private:
    int *count_;
};

}  // namespace

class TestPlot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loopFacts();
    void defaultRanges();
    void roundToInt_data();
    void roundToInt();
    void edgeCases_data();
    void edgeCases();
    void flatPlane();
    void columnInExtended();
    void defaultPicture();
    void redrawRepaintsOnceAfterwards();
};

// 250 rows of 1001 samples, x and y accumulated in extended and stored back
// to double; the function is called once per sample, in walk order.
void TestPlot::loopFacts() {
    auto form = MakeForm(505, 385);
    recorded.clear();
    recorded.reserve(260000);
    form->DrawSurface(Recording);

    const std::vector<double> xs = Accumulate(-5.0, 5.0, horizon::kHorizontalStep);
    const std::vector<double> ys = Accumulate(-5.0, 5.0, horizon::kDepthStep);
    QCOMPARE(xs.size(), std::size_t(1001));
    QCOMPARE(ys.size(), std::size_t(250));
    QCOMPARE(recorded.size(), std::size_t(250250));
    for (std::size_t j = 0; j < ys.size(); ++j)
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const Sample &s = recorded[j * xs.size() + i];
            if (s.x != xs[i] || s.y != ys[j])
                QFAIL(qPrintable(
                    QStringLiteral("call %1 got (%2, %3), expected row %4 sample %5 = (%6, %7)")
                        .arg(j * xs.size() + i)
                        .arg(s.x, 0, 'g', 17)
                        .arg(s.y, 0, 'g', 17)
                        .arg(j)
                        .arg(i)
                        .arg(xs[i], 0, 'g', 17)
                        .arg(ys[j], 0, 'g', 17)));
        }

    // Anchors worked out once with numpy's longdouble. The last x is the
    // last accumulated value below 5 (4.999999999999876), the last y is
    // 4.960000000000007; the next y, 5.000000000000007, ends the walk, so
    // no row is drawn at y = 5.
    QCOMPARE(recorded.back().x, 0x1.3ffffffffff74p+2);
    QCOMPARE(recorded.back().y, 0x1.3d70a3d70a3dfp+2);
    QVERIFY(
        std::none_of(recorded.begin(), recorded.end(), [](const Sample &s) { return s.y >= 5.0; }));
    // The 501st x, near 0, is where a double step (x += 0.01) would already
    // have drifted to -0x1.189cp-44, and start + i·step would give 0.
    QCOMPARE(recorded[500].x, -0x1.18a43d8p-44);
}

// With the default surface and a 505 × 385 area, the columns run 0..515
// (W + 10) and the rows -112..893; the horizons record all of them.
void TestPlot::defaultRanges() {
    auto form = MakeForm(505, 385);
    const THorizont &h = form->Horizont;
    QCOMPARE(h.Lower.size(), std::size_t(605));
    QCOMPARE(h.Upper.size(), std::size_t(605));
    for (int col = 0; col < 605; ++col) {
        const bool reached = h.Upper[col] != INT_MAX;
        if (reached != (col <= 515))
            QFAIL(qPrintable(
                QStringLiteral("column %1 %2").arg(col).arg(reached ? "reached" : "not reached")));
    }
    QCOMPARE(*std::min_element(h.Upper.begin(), h.Upper.end()), -112);
    QCOMPARE(*std::max_element(h.Lower.begin(), h.Lower.end()), 893);
    QVERIFY(std::all_of(h.Lower.begin() + 516, h.Lower.end(), [](int v) { return v == 0; }));
}

void TestPlot::roundToInt_data() {
    QTest::addColumn<Extended>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("50.5 to even") << Extended(50.5) << 50;
    QTest::newRow("51.5 to even") << Extended(51.5) << 52;
    QTest::newRow("-2.5 to even") << Extended(-2.5) << -2;
    QTest::newRow("-0.5 to zero") << Extended(-0.5) << 0;
    // Just above a tie in extended; as a double it would be the tie itself.
    QTest::newRow("above 0.5 by 2^-64") << Extended::Exact(0x8000000000000001, -64) << 1;
    QTest::newRow("below 51.5") << Extended(51.49) << 51;
    QTest::newRow("largest int32") << Extended(2147483647.0) << INT_MAX;
    QTest::newRow("smallest int32") << Extended(-2147483648.0) << INT_MIN;
}

void TestPlot::roundToInt() {
    QFETCH(Extended, value);
    QFETCH(int, rounded);
    QCOMPARE(RoundToInt(value), rounded);
}

// Each case scripts the value r (shift + 20·z) of the first rows of the
// walk; the rest repeat the last entry. The area is 20 × 210, so a row is
// drawn at pixel row 10 - round(r) (row = 210 - round(r), pixel row =
// row - 200). Every column sees the same rows, so every column of the
// raster ends up the same; column 10 and column 29 (= W + 9, off the raster)
// show the horizons.
void TestPlot::edgeCases_data() {
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<QList<int>>("upperPixels");  // pixel rows in the upper-side colour
    QTest::addColumn<QList<int>>("underPixels");  // pixel rows in the underside colour
    QTest::addColumn<int>("lower");               // Lower[10]
    QTest::addColumn<int>("upper");               // Upper[10]
    QTest::addColumn<int>("lowerOff");            // Lower[29]
    QTest::addColumn<int>("upperOff");            // Upper[29]

    using L = QList<int>;
    // Row 205: both tests pass, the underside pixel is overdrawn.
    QTest::newRow("first sample, row > 0: upper colour")
        << QList<double>{5} << L{5} << L{} << 205 << 205 << 205 << 205;
    // Row -3: only Upper takes it.
    QTest::newRow("first sample, row <= 0: Upper only")
        << QList<double>{213} << L{} << L{} << 0 << -3 << 0 << -3;
    // Rows -3 then 207: Lower leaves 0 at the second row, drawn underside.
    QTest::newRow("Lower waits for a row > 0")
        << QList<double>{213, 3} << L{} << L{7} << 207 << -3 << 207 << 207;
    // Rows 208, 204, 208: the second 208 equals Lower and must not draw
    // the underside over the upper-side pixel at 8.
    QTest::newRow("row equal to Lower fails")
        << QList<double>{2, 6, 2} << L{8, 4} << L{} << 208 << 204 << 208 << 208;
    // Rows 204, 208, 204.
    QTest::newRow("row equal to Upper fails")
        << QList<double>{6, 2, 6} << L{4} << L{8} << 208 << 204 << 204 << 204;
    // Rows 0 then 206: 0 fails against Lower's start 0, Upper takes it.
    QTest::newRow("row 0 in a fresh column")
        << QList<double>{210, 4} << L{} << L{6} << 206 << 0 << 206 << 206;
    // r = 2.5 exactly: row 208. Rounded up (207), the later rows at 208
    // would pass Lower and draw the underside at 8.
    QTest::newRow("tie 2.5 rounds down to even")
        << QList<double>{2.5, 2} << L{8} << L{} << 208 << 208 << 208 << 208;
    // r = 7.5 exactly: row 202. Truncated (203), the later rows at 202
    // would draw a second pixel at 2.
    QTest::newRow("tie 7.5 rounds up to even")
        << QList<double>{7.5, 8} << L{2} << L{} << 202 << 202 << 202 << 202;
    // z = 0.175 as a double is 0.17499999999999998890, so 20·z is
    // 3.4999999999999997780 in extended: row 207. Rounded to double first,
    // 20·z would be the tie 3.5 and go to 4.
    QTest::newRow("just below a tie in extended")
        << QList<double>{3.5, 3} << L{7} << L{} << 207 << 207 << 207 << 207;
    // Row 199: pixel row -1, above the raster.
    QTest::newRow("pixel row above the raster")
        << QList<double>{11} << L{} << L{} << 199 << 199 << 199 << 199;
    // Row 410: pixel row 210 = H, below the raster.
    QTest::newRow("pixel row below the raster")
        << QList<double>{-200} << L{} << L{} << 410 << 410 << 410 << 410;
}

void TestPlot::edgeCases() {
    QFETCH(QList<double>, heights);
    QFETCH(QList<int>, upperPixels);
    QFETCH(QList<int>, underPixels);
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(int, lowerOff);
    QFETCH(int, upperOff);

    const int W = 20, H = 210;
    auto form = MakeForm(W, H);  // leaves the default surface in the raster
    script = heights;
    scriptedForm = form.get();
    pictureAtFirstSample.clear();
    form->DrawSurface(Scripted);
    scriptedForm = nullptr;

    // Before any sample: the frame around the background, both horizons
    // W + 100 long at their start values.
    QCOMPARE(pictureAtFirstSample, Framed(W, H));
    QCOMPARE(horizonsAtFirstSample.Lower, TsList(W + 100, 0));
    QCOMPARE(horizonsAtFirstSample.Upper, TsList(W + 100, INT_MAX));

    QStringList expected = Framed(W, H);
    for (int y : upperPixels)
        expected[y].fill(QLatin1Char('U'));
    for (int y : underPixels)
        expected[y].fill(QLatin1Char('L'));
    QCOMPARE(AsText(form->Image1->Picture()), expected);
    QCOMPARE(form->Horizont.Lower[10], lower);
    QCOMPARE(form->Horizont.Upper[10], upper);
    QCOMPARE(form->Horizont.Lower[W + 9], lowerOff);
    QCOMPARE(form->Horizont.Upper[W + 9], upperOff);
}

// z = -9.5 everywhere on a 20 × 16 area: r = shift - 190, so with
// k = round(shift) the rows are 206 - k and the pixel rows 6 - k. shift is
// y + 5 = 0.04·j and never near a half, so k steps from 0 to 10 at rows
// j = 13, 38, 63, ... Each row j covers columns round(shift) to
// round(19.99999999999976 + shift), so level k reaches columns k..k + 20,
// and each new level lies above all before it: Upper takes it and it is
// drawn in the upper-side colour. Only the first level is new to Lower, and
// there Upper overdraws it. Levels 7..10 fall above the raster.
void TestPlot::flatPlane() {
    auto form = MakeForm(20, 16);
    form->DrawSurface(Flat);
    // clang-format off
    const QStringList expected{
        "UUUUUUUUUUUUUUUUUUUU",  // frame; level 6 from column 6
        "UBBBBUUUUUUUUUUUUUUU",  // level 5 from column 5
        "UBBBUUUUUUUUUUUUUUUU",
        "UBBUUUUUUUUUUUUUUUUU",
        "UBUUUUUUUUUUUUUUUUUU",
        "UUUUUUUUUUUUUUUUUUUU",  // level 1 from column 1
        "UUUUUUUUUUUUUUUUUUUU",  // level 0, the front row, from column 0
        "UBBBBBBBBBBBBBBBBBBU",
        "UBBBBBBBBBBBBBBBBBBU",
        "UBBBBBBBBBBBBBBBBBBU",
        "UBBBBBBBBBBBBBBBBBBU",
        "UBBBBBBBBBBBBBBBBBBU",
        "UBBBBBBBBBBBBBBBBBBU",
        "UBBBBBBBBBBBBBBBBBBU",
        "UBBBBBBBBBBBBBBBBBBU",
        "UUUUUUUUUUUUUUUUUUUU",
    };
    // clang-format on
    QCOMPARE(AsText(form->Image1->Picture()), expected);

    // Columns 0..20 met level 0 first; column 20 + k first met level k.
    // Column c's highest level is min(c, 10).
    const THorizont &h = form->Horizont;
    QCOMPARE(h.Lower.size(), std::size_t(120));
    QCOMPARE(h.Upper.size(), std::size_t(120));
    for (int col = 0; col < 120; ++col) {
        const int lowest = col <= 30 ? 206 - std::max(col - 20, 0) : 0;
        const int highest = col <= 30 ? 206 - std::min(col, 10) : INT_MAX;
        if (h.Lower[col] != lowest || h.Upper[col] != highest)
            QFAIL(qPrintable(QStringLiteral("column %1: Lower %2 Upper %3, expected %4 and %5")
                                 .arg(col)
                                 .arg(h.Lower[col])
                                 .arg(h.Upper[col])
                                 .arg(lowest)
                                 .arg(highest)));
    }
}

// The flat plane with one sample raised to z = 30 (r = 607.24, row -591):
// Upper shows which column it went to. See kRaisedX.
void TestPlot::columnInExtended() {
    auto form = MakeForm(20, 16);
    form->DrawSurface(FlatWithOneRaised);
    const TsList &upper = form->Horizont.Upper;
    QCOMPARE(upper[7], -591);
    QCOMPARE(std::count(upper.begin(), upper.end(), -591), 1);
    QCOMPARE(upper[8], 198);
}

// The whole default picture against the one the reference script draws.
void TestPlot::defaultPicture() {
    auto form = MakeForm(505, 385);
    QString error;
    const QImage reference =
        reference_plot::Load(QStringLiteral(TESTS_DIR "/reference/default_505x385.png"), &error);
    QVERIFY2(!reference.isNull(), qPrintable(error));
    const QImage &picture = form->Image1->Picture();
    QCOMPARE(picture.size(), QSize(505, 385));
    QCOMPARE(reference.size(), QSize(505, 385));
    const QString difference =
        reference_plot::Difference(picture, QPoint(0, 0), reference, reference_plot::kReference);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A redraw paints nothing itself and lets no event through while it runs;
// afterwards the image area is repainted once.
void TestPlot::redrawRepaintsOnceAfterwards() {
    auto form = MakeForm(505, 385);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Whatever the showing left to paint is painted now, so that none of it
    // comes later to be counted.
    form->repaint();
    PaintCounter counter(&imagePaints);
    form->Image1->installEventFilter(&counter);

    imagePaints = paintsDuringRedraw = 0;
    timerFired = queuedCallRan = eventDuringRedraw = false;
    QTimer::singleShot(0, form.get(), [] { timerFired = true; });
    QMetaObject::invokeMethod(
        form.get(), [] { queuedCallRan = true; }, Qt::QueuedConnection);
    form->DrawSurface(Watching);

    QVERIFY2(!eventDuringRedraw, "an event was delivered while the redraw ran");
    QCOMPARE(paintsDuringRedraw, 0);
    QCOMPARE(imagePaints, 0);
    QTRY_COMPARE(imagePaints, 1);
    QVERIFY(timerFired && queuedCallRan);
    // A second repaint would still be due: the button's, asked for once
    // every posted event is handled and seen done, comes with the window's
    // next flush, which paints every widget then marked for painting.
    QCoreApplication::sendPostedEvents();
    int buttonPaints = 0;
    PaintCounter buttonCounter(&buttonPaints);
    form->Button1->installEventFilter(&buttonCounter);
    form->Button1->update();
    QTRY_VERIFY(buttonPaints > 0);
    QCOMPARE(imagePaints, 1);
    form->Button1->removeEventFilter(&buttonCounter);
    form->Image1->removeEventFilter(&counter);
}

QTEST_MAIN(TestPlot)
#include "test_plot.moc"
