// Fonts, made from a description and measured in window pixels.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/types.h"

// Font description.
enum : int { FW_NORMAL = 400, FW_BOLD = 700 };
enum : BYTE {
    ANSI_CHARSET = 0,
    OUT_DEFAULT_PRECIS = 0,
    CLIP_DEFAULT_PRECIS = 0,
    CLIP_CHARACTER_PRECIS = 1,
    DEFAULT_QUALITY = 0,
    DEFAULT_PITCH = 0x00,
    FF_DONTCARE = 0x00,
    FF_DECORATIVE = 0x50,
};

struct FontImpl;
class CFont;

namespace zplat {
// The toolkit's font behind a CFont (null before CreateFont), for tests that
// look at the glyphs a text is drawn with.
const FontImpl* ImplOf(const CFont& font);
} // namespace zplat

// A font from a description. The face is asked of the system, which answers
// with a metric-compatible face when it lacks the one named, and fills in
// glyphs the face lacks (Chinese, say) from a face that has them.
class CFont {
public:
    CFont();
    virtual ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // nHeight < 0: character height in pixels; > 0: cell height (characters
    // plus internal leading); 0: a default size. Width, escapement,
    // orientation, character set and the precisions are taken as the default.
    // A font that is already created is not created again (FALSE).
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight,
                    BYTE bItalic, BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet,
                    BYTE nOutPrecision, BYTE nClipPrecision, BYTE nQuality, BYTE nPitchAndFamily,
                    const char* pszFacename);
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_pImpl.get(); }

    // The family the system chose for the description ("" before CreateFont).
    std::string GetResolvedFamily() const;
    // The character height in pixels, as CreateFont was given it.
    int GetPixelSize() const;

private:
    friend struct DCImpl;
    friend class CDC;
    friend const FontImpl* zplat::ImplOf(const CFont& font);
    std::shared_ptr<FontImpl> m_pImpl;
};
