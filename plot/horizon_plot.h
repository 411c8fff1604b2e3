// The surface and the floating horizons it is drawn against.
//
// The window's plotting methods (TForm1::DrawSurface, ClearImage and
// ResetHorizont) are declared with the window and defined in this folder.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "plot/extended.h"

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

// 0.01 and 0.04 rounded to the 64-bit mantissa (a double holds neither).
inline constexpr Extended kHorizontalStep =
    Extended::Exact(0xA3D70A3D70A3D70A, -70);  // added to x after each sample
inline constexpr Extended kDepthStep =
    Extended::Exact(0xA3D70A3D70A3D70A, -68);   // added to y after each row
inline constexpr Extended kDepthShift = 1.0;    // pixels right and up per unit of depth
inline constexpr Extended kHeightScale = 20.0;  // pixels per unit of z
inline constexpr int kDrawingOffset = 200;      // a pixel is set this far above its row
inline constexpr int kHorizonSlack = 100;       // columns beyond W in each horizon
inline constexpr std::int32_t kUpperStart = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kLowerStart = 0;

}  // namespace horizon
