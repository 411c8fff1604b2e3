#include "canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

namespace vcl {

void TCanvas::Create(int width, int height, qreal devicePixelRatio) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // With either side zero the raster stays null, yet the canvas counts as created; the bounds
    // checks then let no drawing call reach the null image.
    if (width > 0 && height > 0) {
        raster_ = QImage(width, height, QImage::Format_RGB32);
        if (raster_.isNull())
            throw std::runtime_error(QStringLiteral("Не хватает памяти для изображения %1 × %2")
                                         .arg(width)
                                         .arg(height)
                                         .toStdString());
        raster_.fill(RGBToPixel(clWhite));
        raster_.setDevicePixelRatio(devicePixelRatio);
    }
    width_ = width;
    height_ = height;
    created_ = true;
}

void TCanvas::FillRect(const TRect &r) {
    const int left = std::max(r.Left, 0), right = std::min(r.Right, width_);
    const int top = std::max(r.Top, 0), bottom = std::min(r.Bottom, height_);
    if (left >= right || top >= bottom)
        return;
    const std::uint32_t pixel = RGBToPixel(ColorToRGB(Brush.Color));
    if (left == 0 && top == 0 && right == width_ && bottom == height_) {
        // The whole raster, as every redraw fills it: Qt's fill stores
        // several pixels an instruction, where the loop below stores one.
        raster_.fill(pixel);
    } else {
        for (int y = top; y < bottom; ++y) {
            auto *line = reinterpret_cast<std::uint32_t *>(raster_.scanLine(y));
            std::fill(line + left, line + right, pixel);
        }
    }
    Changed();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    if (left >= right || top >= bottom)
        return;
    FillRect({left, top, right, bottom});
    // The pen's colour resolved once for the whole outline.
    const std::uint32_t outline = RGBToPixel(ColorToRGB(Pen.Color));
    const TPixels pixels = Pixels();
    for (int x = left; x < right; ++x) {
        pixels.Set(x, top, outline);
        pixels.Set(x, bottom - 1, outline);
    }
    for (int y = top; y < bottom; ++y) {
        pixels.Set(left, y, outline);
        pixels.Set(right - 1, y, outline);
    }
}

TColor TCanvas::Pixel(int x, int y) const {
    // As unsigned, -1 becomes a huge value, so one comparison rejects both ends.
    if (unsigned(x) >= unsigned(width_) || unsigned(y) >= unsigned(height_))
        throw std::out_of_range(
            QStringLiteral("Точка (%1, %2) вне изображения").arg(x).arg(y).toStdString());
    return FromQColor(QColor(raster_.pixel(x, y)));
}

TPixels TCanvas::Pixels() {
    Changed();
    if (raster_.isNull())
        return TPixels(nullptr, 0, 0, 0);
    // bits() detaches the raster from any copy once, here, rather than at
    // every store.
    return TPixels(reinterpret_cast<std::uint32_t *>(raster_.bits()),
                   std::size_t(raster_.bytesPerLine()) / sizeof(std::uint32_t), width_, height_);
}

QStringList Legend(const TImage &image) {
    return image.property("Legend").toStringList();
}

TImage::TImage(QWidget *parent) : QWidget(parent), canvas_(*this) {
    // The raster covers the whole area once drawn, so nothing behind it
    // needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TCanvas &TImage::Canvas() {
    if (!canvas_.created_)
        canvas_.Create(Width(), Height(), devicePixelRatioF());
    return canvas_;
}

void TImage::paintEvent(QPaintEvent *event) {
    // Left set, this flag would make Changed() return early and no later drawing would schedule a
    // repaint.
    canvas_.repaintPending_ = false;
    QPainter painter(this);
    const QImage &picture = canvas_.raster_;
    if (picture.isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    // The part asked for, in raster pixels: as many device pixels as the
    // raster's device pixel ratio gives.
    const qreal ratio = picture.devicePixelRatio();
    // At ratio 1.5, a 40 × 30 part at (10, 20) reads 60 × 45 raster pixels from (15, 30).
    const QRectF source(QPointF(event->rect().topLeft()) * ratio,
                        QSizeF(event->rect().size()) * ratio);
    painter.drawImage(QRectF(event->rect()), picture, source);
    // Any part of the area beyond the raster shows the window behind it.
    const QRect shown(QPoint(0, 0), picture.deviceIndependentSize().toSize());
    const QRegion outside = QRegion(event->rect()) - QRegion(shown);
    for (const QRect &r : outside)
        painter.fillRect(r, palette().window());
}

}  // namespace vcl
