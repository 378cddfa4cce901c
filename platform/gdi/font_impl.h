// Inside the drawing layer: the font behind a CFont.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <memory>

#include "platform/gdi/font.h"

struct FontImpl {
    explicit FontImpl(const QFont& f) : font(f), metrics(f) {}
    QFont font;
    QFontMetrics metrics; // in window pixels, whatever the density
};

namespace zplat {

// The point size of the system font, which a context holds until another is selected.
constexpr int kSystemFontPoints = 9;

constexpr int PixelsOfPoints(int nPoints, int nDpi) {
    return (nPoints * nDpi + 36) / 72;
}

// The system font at a resolution: a bold sans-serif of 9 points.
std::shared_ptr<FontImpl> MakeSystemFont(int nDpi);

} // namespace zplat
