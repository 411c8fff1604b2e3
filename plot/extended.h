// The plot's number type: the 80-bit extended format (64-bit mantissa,
// round to nearest with ties to even), the same bits on every machine.
// The build chooses its implementation (HORIZON_SOFT_EXTENDED in
// CMakeLists.txt): the x87 hardware where long double is that format, our
// own exact software everywhere else, and on x86-64 too when asked.
#pragma once

#if HORIZON_SOFT_EXTENDED
#include "plot/soft_extended.h"
using Extended = SoftExtended;
#else
#include "plot/x87_extended.h"
using Extended = X87Extended;
#endif
