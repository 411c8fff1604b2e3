// The surface and the floating horizons it is drawn against.
//
// The window's plotting methods (TForm1::DrawSurface, ClearImage and
// ResetHorizont) are declared with the window and defined in this folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The plot's arithmetic is done in the 80-bit extended format: a 64-bit
// mantissa. Anywhere else the picture would come out subtly different.
static_assert(std::numeric_limits<long double>::digits == 64,
              "horizon_plot needs long double to be the 80-bit extended format "
              "(64-bit mantissa), as on x86 and x86-64");

using Extended = long double;

// One horizon: a 32-bit row for each screen column. Growing it zero-fills.
using TsList = std::vector<std::int32_t>;

struct THorizont {
    TsList Lower;  // per column, the largest row accepted so far; starts at 0
    TsList Upper;  // per column, the smallest row accepted so far; starts at INT32_MAX
};

// A surface z = f(x, y): a plain function, bound to no object.
using TSurfaceFunc = double (*)(double x, double y);

// z = sin(y·y) + x·y, in extended precision, rounded once to double.
double SurfaceFunc(double x, double y);

namespace horizon {

inline constexpr Extended kHorizontalStep = 0.01L;  // added to x after each sample
inline constexpr Extended kDepthStep = 0.04L;       // added to y after each row
inline constexpr Extended kDepthShift = 1.0L;       // pixels right and up per unit of depth
inline constexpr Extended kHeightScale = 20.0L;     // pixels per unit of z
inline constexpr int kDrawingOffset = 200;          // a pixel is set this far above its row
inline constexpr int kHorizonSlack = 100;           // columns beyond W in each horizon
inline constexpr std::int32_t kUpperStart = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kLowerStart = 0;

// v rounded to the nearest integer, halves to even, as a 32-bit integer.
// On x86 the FPU stores the integer itself, in its default rounding mode
// (nearest, halves to even): the inner loop would otherwise pay for two
// out-of-line lrintl calls a sample.
inline std::int32_t RoundToInt(Extended v) {
#if defined(__x86_64__) || defined(__i386__)
    std::int32_t result;
    asm("fistpl %0" : "=m"(result) : "t"(v) : "st");
    return result;
#else
    return static_cast<std::int32_t>(std::lrint(v));
#endif
}

}  // namespace horizon
