// Image lists: equal-sized images with transparency masks.
#pragma once

#include <memory>

#include "platform/gdi/types.h"
#include "platform/window/wnd.h"

class CDC;

// Image lists.
enum : UINT { ILC_MASK = 0x01, ILC_COLOR32 = 0x20 };
enum : UINT { ILD_NORMAL = 0x00, ILD_TRANSPARENT = 0x01 };

struct ImageListImpl;

// Equal-sized images with transparency masks, drawn one at a time.
class CImageList {
public:
    CImageList();
    virtual ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Images of cx x cy pixels; nFlags: ILC_COLOR32, ILC_MASK. The counts only
    // size the first allocations.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    BOOL DeleteImageList();
    HGDIOBJ GetSafeHandle() const { return m_pImpl.get(); }

    // Appends the icon; answers its index, or -1. Its picture for twice the
    // density is taken from the icon at the first draw that needs it, so the
    // icon must live as long as the list (those loaded from the resources do).
    int Add(HICON hIcon);
    int GetImageCount() const;
    // Answers the previous background colour. ILD_NORMAL shows it where an
    // image is transparent, unless it is CLR_NONE.
    COLORREF SetBkColor(COLORREF cr);
    // Draws sz pixels of image nImage, from ptOrigin inside the image, at pt.
    // ILD_TRANSPARENT draws through the mask alone: transparent pixels leave
    // the device as it was, the others replace it. An index the list does not
    // hold draws nothing (FALSE).
    BOOL DrawIndirect(CDC* pDC, int nImage, CPoint pt, CSize sz, CPoint ptOrigin,
                      UINT fStyle = ILD_NORMAL) const;

private:
    std::unique_ptr<ImageListImpl> m_pImpl;
};
