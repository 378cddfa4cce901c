/*
 * Allocates and frees the image behind a CBitmap, whose size is given in window pixels but stored
 * at the density of a context or the screen. CreateCompatibleBitmap builds a complete BitmapImpl
 * and installs it last, so a failure leaves the bitmap empty. DeleteObject, which the destructor
 * runs too, first detaches the context that holds the bitmap.
 */
#include "platform/gdi/bitmap.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "platform/gdi/bitmap_impl.h"
#include "platform/gdi/dc_impl.h"
#include "platform/gdi/qt.h"

struct BitmapAccess {
    static const QImage* Image(const CBitmap* p) {
        return (p && p->m_pImpl) ? &p->m_pImpl->image : nullptr;
    }
};

const QImage* zplat::BitmapImage(const CBitmap* pBitmap) {
    return BitmapAccess::Image(pBitmap);
}

CBitmap::CBitmap() = default;

CBitmap::~CBitmap() {
    DeleteObject();
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
    ASSERT(!m_pImpl);
    if (m_pImpl || nWidth <= 0 || nHeight <= 0)
        return FALSE;
    double dpr = 1.0;
    if (pDC && pDC->GetSafeHdc())
        dpr = pDC->GetSafeHdc()->dpr;
    else if (zplat::HaveGuiApp() && QGuiApplication::primaryScreen())
        dpr = QGuiApplication::primaryScreen()->devicePixelRatio();
    // Rounded up so that a fractional density keeps the last window pixel: 3 pixels at 1.5 need
    // 4.5, so 5 are allocated.
    const int w = static_cast<int>(std::ceil(nWidth * dpr));
    const int h = static_cast<int>(std::ceil(nHeight * dpr));
    auto p = std::make_unique<BitmapImpl>();
    p->image = QImage(w, h, QImage::Format_RGB32);
    if (p->image.isNull()) {
        TRACE("CreateCompatibleBitmap: no memory for %d x %d\n", w, h);
        return FALSE;
    }
    p->image.setDevicePixelRatio(dpr);
    p->image.fill(Qt::black);
    p->size = {nWidth, nHeight};
    m_pImpl = std::move(p);
    return TRUE;
}

BOOL CBitmap::DeleteObject() {
    if (!m_pImpl)
        return FALSE;
    // The context's painter must end before the image it draws on is freed.
    if (DCImpl* pDC = m_pImpl->pSelectedIn)
        pDC->Unselect();
    m_pImpl.reset();
    return TRUE;
}

CSize CBitmap::GetSize() const {
    return m_pImpl ? m_pImpl->size : CSize();
}
