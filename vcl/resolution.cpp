#include "resolution.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "labels.h"
#include "platform.h"

namespace vcl {

int BoundedResolution(double pixelsPerInch) {
    if (!std::isfinite(pixelsPerInch))
        return kDesignPixelsPerInch;
    return int(
        std::lround(std::clamp<double>(pixelsPerInch, kMinPixelsPerInch, kMaxPixelsPerInch)));
}

int ScaleValue(int value, int numerator, int denominator) {
    return int(std::lround(double(value) * numerator / denominator));
}

int FitToResolution(QWidget &window, int fontHeight) {
    // The window font first follows the desktop's resolution; when its text
    // height then differs from the design's, the whole layout is scaled by
    // the ratio of the two heights, the labels' own fonts with it. A
    // resolution no desktop uses is first brought into range. Under Wayland
    // a compositor tells no resolution but a whole-number scale of each
    // output, and Qt's own scaling (on there) draws the design layout at
    // that many device pixels a pixel.
    const int ppi = OnWayland() ? kDesignPixelsPerInch
                                : BoundedResolution(window.screen()->logicalDotsPerInchY());
    QFont windowFont = window.font();
    windowFont.setPixelSize(ScaleValue(fontHeight, ppi, kDesignPixelsPerInch));
    window.setFont(windowFont);
    const int numerator = QFontMetrics(windowFont).height();
    const auto scale = [numerator](int v) { return ScaleValue(v, numerator, kDesignTextHeight); };
    for (QWidget *child : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (auto *label = qobject_cast<TStaticText *>(child)) {
            QFont labelFont = label->font();
            labelFont.setPixelSize(scale(label->FontHeight()));
            label->setFont(labelFont);
        }
        if (numerator == kDesignTextHeight)
            continue;
        const QRect g = child->geometry();
        const int left = scale(g.left()), top = scale(g.top());
        const int right = scale(g.left() + g.width()), bottom = scale(g.top() + g.height());
        child->setGeometry(left, top, right - left, bottom - top);
    }
    window.resize(scale(window.width()), scale(window.height()));
    return numerator;
}

void BoundDialogFonts() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double ppi = screen->logicalDotsPerInchY();
    const int bounded = BoundedResolution(ppi);
    if (ppi >= kMinPixelsPerInch && ppi <= kMaxPixelsPerInch)
        return;
    QFont font = QApplication::font();
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 9.0;
    font.setPixelSize(std::max(1, int(std::lround(points * bounded / 72.0))));
    QApplication::setFont(font);
}

}  // namespace vcl
