// An off-screen stand-in for a device context during one paint: everything is
// composed in a bitmap behind it and copied to the target in one transfer when
// it goes, so the screen never shows a half-drawn picture.
#pragma once

#include "platform/gdi/gdi.h"

class CMemDC : public CDC {
public:
    // pDC, the target, must not be null. Only pRect, or when it is null the
    // target's clip box, is backed by pixels; points keep the target's
    // coordinates. The area starts out in the window-text colour.
    explicit CMemDC(CDC* pDC, const CRect* pRect = nullptr);
    // Copies the composed area to the target and releases the bitmap.
    ~CMemDC() override;
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

private:
    CBitmap m_bitmap;
    CBitmap* m_pOldBitmap;
    CDC* m_pTargetDC;
    CRect m_rcArea;
};
