// The resolution rule: a layout is designed at 96 pixels per inch, where its
// window font's text is 13 pixels high. At another resolution the window
// font follows the desktop's, and the whole layout is scaled by the ratio of
// the new text height to the design's.
#pragma once

class QWidget;

namespace vcl {

// The resolution a layout is designed for, and its window font's text
// height there.
inline constexpr int kDesignPixelsPerInch = 96;
inline constexpr int kDesignTextHeight = 13;

// The resolutions a layout is fitted to. 72 is below any desktop's (the
// oldest report 72 or 75); 480 is five times the design's, beyond every
// scale a desktop offers (a Wayland output scaled by 2 or 3 stands for 192
// or 288, and desktops stop at 4 or 5). Outside this range the desktop's
// figure is misconfigured: at 1 to 3 the window font would be less than a
// pixel high and no window would appear, at thousands the window would need
// gigabytes. Such a figure is brought to the nearer end of the range, and
// one that is not a number at all counts as the design's.
inline constexpr int kMinPixelsPerInch = 72;
inline constexpr int kMaxPixelsPerInch = 480;
int BoundedResolution(double pixelsPerInch);

// A layout edge scaled by numerator / denominator, rounded to the nearest
// integer, halves away from zero.
int ScaleValue(int value, int numerator, int denominator);

// Fits a window laid out at the design resolution, with a window font of
// fontHeight pixels there, to the desktop's: its font, its size, and its
// controls' places, sizes and labels' fonts. Returns the scaling in force,
// as a numerator over kDesignTextHeight.
int FitToResolution(QWidget &window, int fontHeight);

// Qt's own dialogs (the error box, the colour picker) size their text in
// points from the desktop's resolution. Where that resolution is out of
// the range a window is fitted to, their font is sized for the nearer end
// of the range instead, as the window's is.
void BoundDialogFonts();

}  // namespace vcl
