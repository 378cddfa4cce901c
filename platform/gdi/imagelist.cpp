#include "platform/gdi/imagelist.h"

#include <QImage>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gdi/dc_impl.h"
#include "platform/gdi/qt.h"
#include "platform/window/qtbridge.h"

struct ImageListImpl {
    struct Image {
        QImage image1x;
        // Made from the icon's picture for twice the density at the first draw on
        // a device that needs it; null before, and for good when there is none.
        QImage image2x;
        HICON hIcon = nullptr; // until then, the icon it comes from
    };
    int cx = 0;
    int cy = 0;
    COLORREF crBk = CLR_NONE;
    std::vector<Image> images;
};

namespace {

// An image with a 1-bit mask: every pixel fully opaque or fully transparent.
QImage MaskedCopy(const QImage& src, int w, int h) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    if (img.width() != w || img.height() != h)
        img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y = 0; y < img.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            p[x] = qAlpha(p[x]) >= 128 ? (p[x] | 0xFF000000u) : 0u;
    }
    // With alpha 0 or 255 the premultiplied form holds the same bytes.
    img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

} // namespace

CImageList::CImageList() = default;
CImageList::~CImageList() = default;

BOOL CImageList::Create(int cx, int cy, UINT /*nFlags*/, int nInitial, int /*nGrow*/) {
    ASSERT(!m_pImpl);
    if (m_pImpl || cx <= 0 || cy <= 0)
        return FALSE;
    m_pImpl = std::make_unique<ImageListImpl>();
    m_pImpl->cx = cx;
    m_pImpl->cy = cy;
    m_pImpl->images.reserve(static_cast<size_t>(std::max(0, nInitial)));
    return TRUE;
}

BOOL CImageList::DeleteImageList() {
    if (!m_pImpl)
        return FALSE;
    m_pImpl.reset();
    return TRUE;
}

int CImageList::Add(HICON hIcon) {
    if (!m_pImpl || !hIcon || hIcon->image1x.isNull())
        return -1;
    ImageListImpl::Image image;
    image.image1x = MaskedCopy(hIcon->image1x, m_pImpl->cx, m_pImpl->cy);
    image.hIcon = hIcon;
    m_pImpl->images.push_back(std::move(image));
    return static_cast<int>(m_pImpl->images.size()) - 1;
}

int CImageList::GetImageCount() const {
    return m_pImpl ? static_cast<int>(m_pImpl->images.size()) : 0;
}

COLORREF CImageList::SetBkColor(COLORREF cr) {
    if (!m_pImpl)
        return CLR_NONE;
    const COLORREF old = m_pImpl->crBk;
    m_pImpl->crBk = cr;
    return old;
}

BOOL CImageList::DrawIndirect(CDC* pDC, int nImage, CPoint pt, CSize sz, CPoint ptOrigin,
                              UINT fStyle) const {
    if (!m_pImpl || !pDC || !pDC->GetSafeHdc() || nImage < 0 || nImage >= GetImageCount())
        return FALSE;
    DCImpl& dc = *pDC->GetSafeHdc();
    if (!dc.HasDevice())
        return FALSE;
    // Only the image's own pixels: an extent past its edge shows nothing more.
    const int x0 = std::max(0, ptOrigin.x), y0 = std::max(0, ptOrigin.y);
    const int x1 = std::min(m_pImpl->cx, ptOrigin.x + sz.cx);
    const int y1 = std::min(m_pImpl->cy, ptOrigin.y + sz.cy);
    if (x0 >= x1 || y0 >= y1)
        return TRUE;
    const CRect rcDst(pt.x + x0 - ptOrigin.x, pt.y + y0 - ptOrigin.y, pt.x + x1 - ptOrigin.x,
                      pt.y + y1 - ptOrigin.y);
    if (!(fStyle & ILD_TRANSPARENT) && m_pImpl->crBk != CLR_NONE)
        dc.FillWindowRect(rcDst, m_pImpl->crBk);

    ImageListImpl::Image& image = m_pImpl->images[static_cast<size_t>(nImage)];
    if (dc.dpr > 1.0 && image.hIcon) {
        // The first draw that needs the picture for twice the density makes it, once.
        const HICON hIcon = std::exchange(image.hIcon, nullptr);
        if (const QImage& src2x = zplat::Image2x(hIcon); !src2x.isNull())
            image.image2x = MaskedCopy(src2x, 2 * m_pImpl->cx, 2 * m_pImpl->cy);
    }
    const bool b2x = dc.dpr > 1.0 && !image.image2x.isNull();
    const QImage& src = b2x ? image.image2x : image.image1x;
    const int nScale = b2x ? 2 : 1;
    const QRect rcSrc(x0 * nScale, y0 * nScale, (x1 - x0) * nScale, (y1 - y0) * nScale);
    if (dc.Direct() && dc.dpr == nScale) {
        // The mask is all or nothing: copy the opaque pixels, keep the rest.
        zraster::CopyMasked(dc.target.surface, dc.DX(rcDst.left), dc.DY(rcDst.top),
                            zplat::ConstSurfaceOf(src), rcSrc.left(), rcSrc.top(), rcSrc.width(),
                            rcSrc.height());
        return TRUE;
    }
    dc.UseWindowUnits();
    dc.painter.drawImage(QRectF(rcDst.left, rcDst.top, rcDst.Width(), rcDst.Height()), src,
                         QRectF(rcSrc));
    return TRUE;
}
