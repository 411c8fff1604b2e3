// A raster as text, one string per pixel row and one letter per pixel, so
// that a failed comparison of small pictures shows where they differ.
#pragma once

#include <QImage>
#include <QStringList>
#include <initializer_list>
#include <utility>

#include "vcl/colors.h"

// Each pixel becomes the letter of its colour in legend, or '?' for any
// colour not in it.
inline QStringList RasterAsText(const QImage &picture,
                                std::initializer_list<std::pair<vcl::TColor, char>> legend) {
    QStringList lines;
    for (int y = 0; y < picture.height(); ++y) {
        QString line;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y) | 0xFF000000u;
            char letter = '?';
            for (const auto &[color, name] : legend)
                if (p == vcl::RGBToPixel(color)) {
                    letter = name;
                    break;
                }
            line += QLatin1Char(letter);
        }
        lines << line;
    }
    return lines;
}
