#include "horizon_plot.h"

#include <algorithm>

#include "window/Unit1.h"

namespace {

// The software type works the sum out in one pass, with the same bits.
[[gnu::always_inline]] inline double Surface(double x, double y) {
#if HORIZON_SOFT_EXTENDED
    return SoftExtended::SinOfSquarePlusProduct(x, y);
#else
    const Extended ex = x, ey = y;
    return double(Sin(ey * ey) + ex * ey);
#endif
}

}  // namespace

double SurfaceFunc(double x, double y) {
    return Surface(x, y);
}

using namespace horizon;

void TForm1::ClearImage() {
    vcl::TCanvas &canvas = Image1->Canvas();
    canvas.Brush.Color = StaticText1->Color();
    canvas.Pen.Color = StaticText2->Color();
    canvas.FillRect({0, 0, Image1->Width(), Image1->Height()});
    const vcl::TRect clip = canvas.ClipRect();
    canvas.Rectangle(clip.Left, clip.Top, clip.Right, clip.Bottom);
}

void TForm1::ResetHorizont() {
    const std::size_t columns = std::size_t(std::max(Image1->Width(), 0)) + kHorizonSlack;
    Horizont.Lower.resize(columns);
    Horizont.Upper.resize(columns);
    std::fill(Horizont.Upper.begin(), Horizont.Upper.end(), kUpperStart);
    std::fill(Horizont.Lower.begin(), Horizont.Lower.end(), kLowerStart);
}

void TForm1::DrawSurface(TSurfaceFunc f) {
    ClearImage();
    ResetHorizont();

    vcl::TCanvas &canvas = Image1->Canvas();
    const int W = Image1->Width();
    const int H = Image1->Height();
    std::int32_t *const lower = Horizont.Lower.data();
    std::int32_t *const upper = Horizont.Upper.data();
    const std::size_t columns = Horizont.Lower.size();

    // Every row walks the same x values, so they and the row-independent
    // part of the column, (x - XMin) * W / (XMax - XMin), are worked out
    // once per redraw, in the same extended arithmetic: it spares the inner
    // loop an extended division a sample, and the chain of additions that
    // makes each x wait for the one before.
    std::vector<double> xs;
    std::vector<Extended> xColumn;
    for (double x = XMin; x <= XMax; x = double(x + kHorizontalStep)) {
        xs.push_back(x);
        xColumn.push_back((Extended(x) - XMin) * W / (Extended(XMax) - XMin));
    }

    // Each row in two passes: first every sample's column and row, in order,
    // then the horizon tests and pixels, in the same order. No extended value
    // lives across a call in the first pass (the x87's registers do not
    // survive one), so they stay in registers there; interleaved with the
    // pixel writes, which call into Qt, they would be reloaded from memory
    // at every sample.
    std::vector<std::int32_t> cols(xs.size()), rows(xs.size());
    // The two colours, resolved once: nothing can change a swatch or the
    // palette while the redraw runs (no event is handled inside it), so
    // this is the colour each pixel would get were it read at the pixel.
    const std::uint32_t undersidePixel = vcl::RGBToPixel(vcl::ColorToRGB(StaticText3->Color()));
    const std::uint32_t upperPixel = vcl::RGBToPixel(vcl::ColorToRGB(StaticText2->Color()));
    const vcl::TPixels pixels = canvas.Pixels();
    const auto plot = [&](auto surface) {
        for (double y = YMin; y <= YMax; y = double(y + kDepthStep)) {
            const Extended shift = (Extended(y) - YMin) * kDepthShift;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const double z = surface(xs[i], y);
                cols[i] = RoundToInt(xColumn[i] + shift);
                // 32-bit arithmetic that wraps rather than overflows.
                rows[i] = std::int32_t(std::uint32_t(H) -
                                       std::uint32_t(RoundToInt(shift + z * kHeightScale)));
            }
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const std::int32_t col = cols[i], row = rows[i];
                // The default domain keeps col within the horizons; any
                // other leaves its samples out rather than write past them.
                if (std::size_t(col) >= columns)
                    continue;
                if (row > lower[col]) {
                    lower[col] = row;
                    pixels.Set(col, row - kDrawingOffset, undersidePixel);
                }
                if (row < upper[col]) {
                    upper[col] = row;
                    pixels.Set(col, row - kDrawingOffset, upperPixel);
                }
            }
        }
    };
    // The program passes SurfaceFunc: then its arithmetic is inlined into
    // the first pass, which then makes no call at all but the software
    // type's sine.
    if (f == SurfaceFunc)
        plot([](double x, double y) { return Surface(x, y); });
    else
        plot(f);
}
