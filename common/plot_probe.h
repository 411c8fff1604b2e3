// The window with its plot state and plotting methods within reach of the
// tests and the benchmarks, which the program keeps to the window itself.
#pragma once

#include "window/Unit1.h"

class PlotProbe : public TForm1 {
public:
    using TForm1::ClearImage;
    using TForm1::DrawSurface;
    using TForm1::Horizont;
    using TForm1::ResetHorizont;
    using TForm1::XMax;
    using TForm1::XMin;
    using TForm1::YMax;
    using TForm1::YMin;
};
