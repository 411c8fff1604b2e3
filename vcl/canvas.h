// The image area and its raster: an off-screen image owned by the area,
// drawn on through a canvas and shown unscaled from the area's top-left.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "colors.h"

namespace vcl {

// Right and bottom are exclusive.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

struct TBrush {
    TColor Color = clWhite;
};

// Solid and one pixel wide; only the colour can be set.
struct TPen {
    TColor Color = clBlack;
};

class TImage;

// Stores straight into a raster's pixels, for a drawing of many pixels whose
// colours its caller has resolved once (RGBToPixel). Coordinates outside the
// raster are ignored. Valid while the raster exists; obtained from
// TCanvas::Pixels, which has already marked the area as changed.
class TPixels {
public:
    void Set(int x, int y, std::uint32_t pixel) const {
        if (unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_))
            bits_[std::size_t(y) * stride_ + std::size_t(x)] = pixel;
    }

private:
    friend class TCanvas;
    TPixels(std::uint32_t *bits, std::size_t stride, int width, int height)
        : bits_(bits), stride_(stride), width_(width), height_(height) {}

    std::uint32_t *bits_;
    std::size_t stride_;  // in pixels
    int width_;
    int height_;
};

// Drawing operations on an image area's raster. Colours are resolved at the
// moment they are drawn. Every change only marks the area as needing a
// repaint; the area repaints itself once, later, from the event loop.
class TCanvas {
public:
    TBrush Brush;
    TPen Pen;

    // The bounds of the raster, (0, 0, W, H).
    TRect ClipRect() const { return {0, 0, width_, height_}; }
    // Fills r, clipped to the raster, with the brush colour.
    void FillRect(const TRect &r);
    // An outline in the pen colour on columns left and right - 1 and rows
    // top and bottom - 1, the inside filled with the brush colour.
    void Rectangle(int left, int top, int right, int bottom);
    // Sets one pixel; coordinates outside the raster are ignored.
    void SetPixel(int x, int y, TColor color);
    // The RGB colour of one pixel; throws std::out_of_range outside the raster.
    TColor Pixel(int x, int y) const;
    // The raster's pixels for direct stores; marks the area as changed now,
    // so that it repaints once, after the drawing.
    TPixels Pixels();

private:
    friend class TImage;
    explicit TCanvas(TImage &owner) : owner_(owner) {}
    void Create(int width, int height, qreal devicePixelRatio);
    void Changed();

    TImage &owner_;
    QImage raster_;
    int width_ = 0;
    int height_ = 0;
    bool created_ = false;
    bool repaintPending_ = false;
};

class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget *parent = nullptr);

    // The area's size in device pixels: its size on the screen times the
    // screen's device pixel ratio (more than 1 only on a scaled Wayland
    // output). The raster has this size, and is shown one raster pixel to
    // one device pixel.
    int Width() const { return DevicePixels(width()); }
    int Height() const { return DevicePixels(height()); }
    // The canvas; the raster is created at the area's size on first use and
    // keeps that size and its pixels from then on.
    TCanvas &Canvas();
    // The raster as drawn so far; a null image before the first drawing.
    const QImage &Picture() const { return canvas_.raster_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int DevicePixels(int length) const { return int(std::lround(length * devicePixelRatioF())); }

    TCanvas canvas_;
};

// The swatch labels an image area's layout names as its legend (its
// "Legend" property): assistive technology reads the image's colours from
// them.
QStringList Legend(const TImage &image);

inline void TCanvas::SetPixel(int x, int y, TColor color) {
    if (unsigned(x) >= unsigned(width_) || unsigned(y) >= unsigned(height_))
        return;
    reinterpret_cast<std::uint32_t *>(raster_.scanLine(y))[x] = RGBToPixel(ColorToRGB(color));
    Changed();
}

inline void TCanvas::Changed() {
    if (repaintPending_)
        return;
    repaintPending_ = true;
    owner_.update();
}

}  // namespace vcl
