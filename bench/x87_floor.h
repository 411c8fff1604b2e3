// The floor of a redraw: the program's plot written as the shortest loop of
// the same arithmetic, against which the benches measure the program. x87
// long double throughout, the sine by fsin and the rounding by fistp as the
// program's x87 build does them; x and y accumulated by the same extended
// additions stored back to double; the two horizons; one byte stored per
// set pixel. No Qt, no function pointer, nothing resolved per pixel.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace x87floor {

// What each byte of the picture shows.
enum : std::uint8_t { kBackground = 0, kUpperSide = 1, kUnderside = 2 };

// volatile: the sine of y² is worked out at every sample, as the program
// does, not once a row as the compiler would otherwise have it.
inline long double Sine(long double a) {
    long double result;
    asm volatile("fsin" : "=t"(result) : "0"(a));
    return result;
}

inline std::int32_t Round(long double a) {
    std::int32_t result;
    asm("fistpl %0" : "=m"(result) : "t"(a) : "st");
    return result;
}

// The default plot, -5 <= x, y <= 5, in a width × height picture; the frame
// is drawn in the upper side's colour, as the program's is.
class Plot {
public:
    Plot(int width, int height)
        : width_(width),
          height_(height),
          pixels_(std::size_t(width) * std::size_t(height)),
          lower_(std::size_t(width) + 100),
          upper_(std::size_t(width) + 100) {
        // The row-independent part of each column, once, as the program
        // works it out once per redraw.
        for (double x = kMin; x <= kMax; x = double(x + kHorizontalStep))
            column_.push_back((x - (long double)kMin) * width / ((long double)kMax - kMin));
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint8_t> &Pixels() const { return pixels_; }

    void Draw() {
        const int W = width_, H = height_;
        std::uint8_t *const pixels = pixels_.data();
        std::memset(pixels, kBackground, pixels_.size());
        std::memset(pixels, kUpperSide, std::size_t(W));
        std::memset(pixels + std::size_t(H - 1) * std::size_t(W), kUpperSide, std::size_t(W));
        for (int y = 0; y < H; ++y)
            pixels[std::size_t(y) * std::size_t(W)] =
                pixels[std::size_t(y) * std::size_t(W) + std::size_t(W - 1)] = kUpperSide;
        std::int32_t *const lower = lower_.data();
        std::int32_t *const upper = upper_.data();
        const std::size_t columns = lower_.size();
        std::fill(upper, upper + columns, std::numeric_limits<std::int32_t>::max());
        std::fill(lower, lower + columns, 0);

        for (double y = kMin; y <= kMax; y = double(y + kDepthStep)) {
            const long double ly = y;
            const long double shift = (ly - kMin) * 1.0L;
            const long double *column = column_.data();
            for (double x = kMin; x <= kMax; x = double(x + kHorizontalStep), ++column) {
                const double z = double(Sine(ly * ly) + x * ly);
                const std::int32_t col = Round(*column + shift);
                const std::int32_t row =
                    std::int32_t(std::uint32_t(H) - std::uint32_t(Round(shift + z * 20.0L)));
                if (std::size_t(col) >= columns)
                    continue;
                const std::int32_t drawn = row - 200;
                const bool inside = unsigned(col) < unsigned(W) && unsigned(drawn) < unsigned(H);
                const std::size_t at = std::size_t(drawn) * std::size_t(W) + std::size_t(col);
                if (row > lower[col]) {
                    lower[col] = row;
                    if (inside)
                        pixels[at] = kUnderside;
                }
                if (row < upper[col]) {
                    upper[col] = row;
                    if (inside)
                        pixels[at] = kUpperSide;
                }
            }
        }
    }

private:
    static constexpr double kMin = -5.0, kMax = 5.0;
    // 0.01 and 0.04 rounded to the 64-bit mantissa.
    static constexpr long double kHorizontalStep = 0.01L;
    static constexpr long double kDepthStep = 0.04L;

    int width_, height_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::int32_t> lower_, upper_;
    std::vector<long double> column_;
};

}  // namespace x87floor

#endif
