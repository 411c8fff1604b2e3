// The cost of a redraw and of a colour change, each against its baseline,
// measured side by side in one run with their repetitions interleaved:
//   - with the x87, a full redraw against the floor: the shortest loop of
//     the same x87 arithmetic, horizons and pixel stores (x87_floor.h),
//     whose picture is first held against the reference picture;
//   - a full redraw against the bare loop of the same 250,250 surface
//     evaluations with the same extended accumulation of x and y;
//   - a colour change from the click handler's entry to the repainted image
//     area, the picker answered at once, against one full redraw.
// Prints the minima and one "ROW" line per ratio measured for scripts/bench.
// The image area is the size the platform's screen gives it (505 × 385 at
// 96 dpi, 972 × 741 at 192); the floor's picture is held against the
// reference picture where there is one of that size, and against the
// program's own redraw always.
#include <benchmark/benchmark.h>

#include <QColorDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/x87_floor.h"
#include "common/plot_probe.h"
#include "vcl/application.h"

// The floor is the x87's; the software arithmetic's redraw is measured
// against the x87's redraw instead (scripts/bench).
#if !HORIZON_SOFT_EXTENDED && (defined(__x86_64__) || defined(__i386__))
#define HORIZON_X87_FLOOR 1
#else
#define HORIZON_X87_FLOOR 0
#endif

namespace {

// The window with its plot state and plotting methods within reach.
using BenchForm = PlotProbe;

// Counts the paint events an object receives.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Many short repetitions, taken in a random interleaving: a spell of load
// from other work on the machine then spans repetitions of every side
// alike, rather than a few long ones of one side.
constexpr int kRepetitions = 60;

// The x87 redraw's goal against its floor, by the screen's resolution: the
// per-pixel part grows with the raster.
double FloorGoal(int dpi) {
    return dpi <= 96 ? 1.03 : 1.05;
}
constexpr qint64 kPaintTimeoutMs = 5000;

// Runs the event loop until the counter has seen more than `seen` paint
// events; false if that does not happen in time.
bool ProcessUntilPainted(const PaintCounter &counter, int seen) {
    QElapsedTimer timer;
    timer.start();
    while (counter.count <= seen) {
        if (timer.elapsed() > kPaintTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The loop of DrawSurface without the plotting: f at every sample, x and y
// accumulated by adding the extended step and storing back to double.
// Returns the number of evaluations.
long BareLoop(TSurfaceFunc f, double xMin, double xMax, double yMin, double yMax) {
    long evaluations = 0;
    for (double y = yMin; y <= yMax; y = double(y + horizon::kDepthStep)) {
        for (double x = xMin; x <= xMax; x = double(x + horizon::kHorizontalStep)) {
            double z = f(x, y);
            benchmark::DoNotOptimize(z);
            ++evaluations;
        }
    }
    return evaluations;
}

long counted = 0;
double CountingFunc(double x, double y) {
    ++counted;
    return SurfaceFunc(x, y);
}

// A run's error, or "" when it ran. Google Benchmark 1.7 (Debian 12) says
// so with error_occurred and error_message; 1.8 replaced both with skipped
// and skip_message (Debian 13 has 1.9).
template <typename Run>
constexpr bool kSkipsRuns = requires(const Run &run) {
    run.skipped;
};

template <typename Run>
std::string ErrorOf(const Run &run) {
    if constexpr (!kSkipsRuns<Run>)
        return run.error_occurred ? run.error_message : std::string();
    else
        return run.skipped == decltype(run.skipped)::SkippedWithError ? run.skip_message
                                                                      : std::string();
}

// Keeps every repetition's processor time per iteration, by benchmark, in
// milliseconds: everything measured here runs on this one thread, and its
// processor time leaves out the time other work on the machine takes the
// processor from it.
class TimesReporter : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, std::vector<double>> times;
    std::vector<std::string> errors;

    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            const std::string name = run.run_name.function_name;
            if (const std::string error = ErrorOf(run); !error.empty())
                errors.push_back(name + ": " + error);
            else if (run.run_type == Run::RT_Iteration)
                times[name].push_back(run.GetAdjustedCPUTime());
        }
    }
};

int Fail(const char *what) {
    std::fprintf(stderr, "redraw_bench: %s\n", what);
    return 1;
}

#if HORIZON_X87_FLOOR
// The floor's picture against a picture in three colours (background, upper
// side, underside); "" when they agree, else what differs.
std::string FloorDiffers(const x87floor::Plot &plot, const QImage &picture, const char *what,
                         const std::array<QRgb, 3> &colours) {
    if (picture.width() != plot.Width() || picture.height() != plot.Height())
        return std::string(what) + " is not the floor's size";
    long differing = 0;
    std::string first;
    for (int y = 0; y < plot.Height(); ++y)
        for (int x = 0; x < plot.Width(); ++x) {
            const std::uint8_t shown = plot.Pixels()[std::size_t(y) * plot.Width() + x];
            if ((colours[shown] | 0xFF000000u) == (picture.pixel(x, y) | 0xFF000000u))
                continue;
            if (++differing == 1)
                first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return differing == 0 ? std::string()
                          : "the floor's picture differs from " + std::string(what) + " in " +
                                std::to_string(differing) + " pixels," + first;
}

// The floor's picture against the reference picture where there is one of
// its size (tests/reference/), and against the program's own redraw in the
// swatches' colours always.
std::string FloorDiffers(const x87floor::Plot &plot, BenchForm &form) {
    const QString path = QStringLiteral(HORIZON_REFERENCE_DIR "/default_%1x%2.png")
                             .arg(plot.Width())
                             .arg(plot.Height());
    if (QFileInfo::exists(path)) {
        const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
        if (reference.isNull())
            return "the reference picture " + path.toStdString() + " cannot be read";
        const std::string differs =
            FloorDiffers(plot, reference, "the reference picture",
                         {qRgb(240, 240, 240), qRgb(0, 0, 0), qRgb(0, 0, 128)});
        if (!differs.empty())
            return differs;
    }
    form.DrawSurface(SurfaceFunc);
    const auto pixel = [](vcl::TColor c) { return QRgb(vcl::RGBToPixel(vcl::ColorToRGB(c))); };
    return FloorDiffers(plot, form.Image1->Picture(), "the program's redraw",
                        {pixel(form.StaticText1->Color()), pixel(form.StaticText2->Color()),
                         pixel(form.StaticText3->Color())});
}
#endif

}  // namespace

// Google Benchmark 1.8 wants the minimum time with its unit, and says so
// for a bare number; 1.7 takes only the bare number.
constexpr const char *kMinTime = kSkipsRuns<benchmark::BenchmarkReporter::Run>
                                     ? "--benchmark_min_time=0.05s"
                                     : "--benchmark_min_time=0.05";

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // This bench's defaults come first, so that flags given on the command
    // line override them.
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
    std::vector<char *> args = {argv[0], repetitions.data(), const_cast<char *>(kMinTime),
                                const_cast<char *>("--benchmark_enable_random_interleaving=true")};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    vcl::TApplication application(count, args.data());
    BenchForm *form = application.CreateForm<BenchForm>();
    PaintCounter paints;
    form->Image1->installEventFilter(&paints);
    form->show();
    if (!ProcessUntilPainted(paints, 0))
        return Fail("the window never painted its image area");
    const int W = form->Image1->Width(), H = form->Image1->Height();
    const int dpi = form->logicalDpiY();
    if (dpi == 96 && (W != 505 || H != 385))
        return Fail(QStringLiteral("the image area is %1 × %2, not 505 × 385 as designed")
                        .arg(W)
                        .arg(H)
                        .toLocal8Bit()
                        .constData());

    // Both sides must evaluate the surface equally often.
    counted = 0;
    form->DrawSurface(CountingFunc);
    const long redrawEvaluations = counted;
    const long bareEvaluations =
        BareLoop(SurfaceFunc, form->XMin, form->XMax, form->YMin, form->YMax);
    if (redrawEvaluations != 250250 || bareEvaluations != 250250)
        return Fail(QStringLiteral("a redraw evaluates the surface %1 times and the bare loop "
                                   "%2 times, not 250250 each")
                        .arg(redrawEvaluations)
                        .arg(bareEvaluations)
                        .toLocal8Bit()
                        .constData());

#if HORIZON_X87_FLOOR
    static_assert(horizon::kHorizontalStep.ToLongDouble() == 0.01L &&
                  horizon::kDepthStep.ToLongDouble() == 0.04L);
    x87floor::Plot floorPlot(W, H);
    floorPlot.Draw();
    if (const std::string differs = FloorDiffers(floorPlot, *form); !differs.empty())
        return Fail(differs.c_str());
    benchmark::RegisterBenchmark("x87_floor", [&floorPlot](benchmark::State &state) {
        for (auto _ : state) {
            floorPlot.Draw();
            benchmark::DoNotOptimize(floorPlot.Pixels().data());
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond);
#endif

    benchmark::RegisterBenchmark("bare_loop", [form](benchmark::State &state) {
        TSurfaceFunc f = SurfaceFunc;
        for (auto _ : state) {
            benchmark::DoNotOptimize(f);
            benchmark::DoNotOptimize(BareLoop(f, form->XMin, form->XMax, form->YMin, form->YMax));
        }
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("redraw", [form](benchmark::State &state) {
        for (auto _ : state)
            form->DrawSurface(SurfaceFunc);
    })->Unit(benchmark::kMillisecond);

    // The picker confirms at once, each time with the other of two colours,
    // so that every run really changes the underside's colour.
    const QColor colours[2] = {QColor(255, 0, 0), QColor(0, 0, 128)};
    int picks = 0;
    QObject::connect(form->ColorDialog1, &vcl::TColorDialog::Shown, [&](QColorDialog *dialog) {
        dialog->setCurrentColor(colours[picks++ % 2]);
        dialog->accept();
    });
    benchmark::RegisterBenchmark("colour_change", [&](benchmark::State &state) {
        // Nothing left over from other benchmarks' redraws.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        for (auto _ : state) {
            const int picked = picks;
            form->StaticText2Click(form->StaticText3);
            // The handler has drawn and asked for one repaint: the
            // picture is on screen once the image area has painted.
            if (!ProcessUntilPainted(paints, paints.count)) {
                state.SkipWithError("the image area did not repaint after a colour change");
                break;
            }
            if (picks != picked + 1 ||
                form->StaticText3->Color() != vcl::FromQColor(colours[picked % 2])) {
                state.SkipWithError("the colour picker's choice did not reach the swatch");
                break;
            }
        }
    })->Unit(benchmark::kMillisecond);

    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string &error : reporter.errors)
        std::fprintf(stderr, "redraw_bench: %s\n", error.c_str());
    if (!reporter.errors.empty())
        return 1;
    // Each benchmark's shortest repetition: the load of other work on the
    // machine only ever adds time, so minima move least with it. A
    // benchmark left out by --benchmark_filter has no row.
    std::map<std::string, double> least;
    for (const auto &[name, times] : reporter.times) {
        least[name] = *std::min_element(times.begin(), times.end());
        std::printf("%-14s min %7.3f ms, max %7.3f over %zu repetitions\n", name.c_str(),
                    least[name], *std::max_element(times.begin(), times.end()), times.size());
    }
    if (!least.count("redraw"))
        return Fail("no measurement of the redraw");
    const double redraw = least["redraw"];
    if (least.count("bare_loop"))
        std::printf(
            "ROW\tfull redraw / bare loop of 250,250 evaluations\t%.2f ms\t%.2f "
            "ms\t%.3f\t1.55\n",
            redraw, least["bare_loop"], redraw / least["bare_loop"]);
    if (least.count("x87_floor"))
        std::printf(
            "ROW\tx87 full redraw / minimal x87 loop, %d dpi (%d×%d)\t%.2f ms\t%.2f "
            "ms\t%.3f\t%.2f\tfloor: fsin, fistp, horizons, a byte a pixel\n",
            dpi, W, H, redraw, least["x87_floor"], redraw / least["x87_floor"], FloorGoal(dpi));
    if (least.count("colour_change"))
        std::printf(
            "ROW\tcolour change, click to picture / full redraw\t%.2f ms\t%.2f "
            "ms\t%.3f\t1.1\n",
            least["colour_change"], redraw, least["colour_change"] / redraw);
    return 0;
}
