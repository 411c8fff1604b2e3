// The cost of a redraw and of a colour change, each against its baseline,
// measured side by side in one run with their repetitions interleaved:
//   - with the x87, a full redraw against the floor: the shortest loop of
//     the same x87 arithmetic, horizons and pixel stores (x87_floor.h),
//     whose picture is first held against the reference picture;
//   - a full redraw against the bare loop of the same 250,250 surface
//     evaluations with the same extended accumulation of x and y;
//   - a colour change from the click handler's entry to the repainted image
//     area, the picker answered at once, against one full redraw.
// Prints the medians and one "ROW" line per ratio for scripts/bench.
#include <benchmark/benchmark.h>

#include <QColorDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <algorithm>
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

constexpr int kRepetitions = 21;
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

// Keeps every repetition's time per iteration, by benchmark, in
// milliseconds.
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
                times[name].push_back(run.GetAdjustedRealTime());
        }
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Fail(const char *what) {
    std::fprintf(stderr, "redraw_bench: %s\n", what);
    return 1;
}

#if HORIZON_X87_FLOOR
// The floor's picture against the reference picture, in its three colours;
// "" when they agree, else what differs.
std::string FloorDiffers(const x87floor::Plot &plot) {
    const QImage reference =
        QImage(QStringLiteral(HORIZON_REFERENCE_PICTURE)).convertToFormat(QImage::Format_RGB32);
    if (reference.isNull())
        return "the reference picture " HORIZON_REFERENCE_PICTURE " cannot be read";
    if (reference.width() != plot.Width() || reference.height() != plot.Height())
        return "the reference picture is not the floor's size";
    const QRgb colours[] = {qRgb(240, 240, 240), qRgb(0, 0, 0), qRgb(0, 0, 128)};
    long differing = 0;
    std::string first;
    for (int y = 0; y < plot.Height(); ++y)
        for (int x = 0; x < plot.Width(); ++x) {
            const std::uint8_t shown = plot.Pixels()[std::size_t(y) * plot.Width() + x];
            if (colours[shown] == (reference.pixel(x, y) | 0xFF000000u))
                continue;
            if (++differing == 1)
                first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return differing == 0 ? std::string()
                          : "the floor's picture differs from the reference picture in " +
                                std::to_string(differing) + " pixels," + first;
}
#endif

}  // namespace

// Google Benchmark 1.8 wants the minimum time with its unit, and says so
// for a bare number; 1.7 takes only the bare number.
constexpr const char *kMinTime = kSkipsRuns<benchmark::BenchmarkReporter::Run>
                                     ? "--benchmark_min_time=0.2s"
                                     : "--benchmark_min_time=0.2";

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
    if (form->Image1->Width() != 505 || form->Image1->Height() != 385)
        return Fail(QStringLiteral("the image area is %1 × %2, not 505 × 385 as designed")
                        .arg(form->Image1->Width())
                        .arg(form->Image1->Height())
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
    x87floor::Plot floorPlot(form->Image1->Width(), form->Image1->Height());
    floorPlot.Draw();
    if (const std::string differs = FloorDiffers(floorPlot); !differs.empty())
        return Fail(differs.c_str());
    benchmark::RegisterBenchmark("x87_floor",
                                 [&floorPlot](benchmark::State &state) {
                                     for (auto _ : state) {
                                         floorPlot.Draw();
                                         benchmark::DoNotOptimize(floorPlot.Pixels().data());
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif

    benchmark::RegisterBenchmark("bare_loop",
                                 [form](benchmark::State &state) {
                                     TSurfaceFunc f = SurfaceFunc;
                                     for (auto _ : state) {
                                         benchmark::DoNotOptimize(f);
                                         benchmark::DoNotOptimize(BareLoop(
                                             f, form->XMin, form->XMax, form->YMin, form->YMax));
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RegisterBenchmark("redraw",
                                 [form](benchmark::State &state) {
                                     for (auto _ : state)
                                         form->DrawSurface(SurfaceFunc);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    // The picker confirms at once, each time with the other of two colours,
    // so that every run really changes the underside's colour.
    const QColor colours[2] = {QColor(255, 0, 0), QColor(0, 0, 128)};
    int picks = 0;
    QObject::connect(form->ColorDialog1, &vcl::TColorDialog::Shown, [&](QColorDialog *dialog) {
        dialog->setCurrentColor(colours[picks++ % 2]);
        dialog->accept();
    });
    benchmark::RegisterBenchmark(
        "colour_change",
        [&](benchmark::State &state) {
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
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string &error : reporter.errors)
        std::fprintf(stderr, "redraw_bench: %s\n", error.c_str());
    if (!reporter.errors.empty())
        return 1;
    std::map<std::string, double> median;
    std::vector<const char *> names = {"bare_loop", "redraw", "colour_change"};
#if HORIZON_X87_FLOOR
    names.push_back("x87_floor");
#endif
    for (const char *name : names) {
        const std::vector<double> &times = reporter.times[name];
        if (times.empty())
            return Fail((std::string("no measurement for ") + name).c_str());
        median[name] = Median(times);
        std::printf("%-14s median %7.3f ms, min %7.3f, max %7.3f over %zu repetitions\n", name,
                    median[name], *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), times.size());
    }

    const double bare = median["bare_loop"];
    const double redraw = median["redraw"];
    const double change = median["colour_change"];
    std::printf(
        "ROW\tfull redraw / bare loop of 250,250 evaluations\t%.2f ms\t%.2f ms\t%.3f\t1.55\n",
        redraw, bare, redraw / bare);
#if HORIZON_X87_FLOOR
    const double floor = median["x87_floor"];
    std::printf(
        "ROW\tx87 full redraw / minimal x87 loop\t%.2f ms\t%.2f ms\t%.3f\t1.1\tfloor: fsin, fistp, "
        "horizons, a byte a pixel\n",
        redraw, floor, redraw / floor);
#endif
    std::printf("ROW\tcolour change, click to picture / full redraw\t%.2f ms\t%.2f ms\t%.3f\t1.1\n",
                change, redraw, change / redraw);
    return 0;
}
