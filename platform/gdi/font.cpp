/*
 * Turns font descriptions into Qt fonts paired with their metrics, held through a shared pointer
 * that stays null until creation succeeds. CreateFont fills it once and DeleteObject empties it,
 * after which the same object can be created again. The getters answer an empty name or 0 while it
 * is null.
 */
#include "platform/gdi/font.h"

#include <QFontInfo>
#include <algorithm>
#include <cmath>

#include "platform/gdi/font_impl.h"
#include "platform/gdi/qt.h"
#include "platform/window/textglyphs.h"

std::shared_ptr<FontImpl> zplat::MakeSystemFont(int nDpi) {
    ProvideTextGlyphs();
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(PixelsOfPoints(kSystemFontPoints, nDpi));
    f.setWeight(QFont::Bold);
    return std::make_shared<FontImpl>(f);
}

CFont::CFont() = default;
CFont::~CFont() = default;

BOOL CFont::CreateFont(int nHeight, int /*nWidth*/, int /*nEscapement*/, int /*nOrientation*/,
                       int nWeight, BYTE bItalic, BYTE bUnderline, BYTE cStrikeOut,
                       BYTE /*nCharSet*/, BYTE /*nOutPrecision*/, BYTE /*nClipPrecision*/,
                       BYTE /*nQuality*/, BYTE nPitchAndFamily, const char* pszFacename) {
    ASSERT(!m_pImpl);
    if (m_pImpl)
        return FALSE;
    // Tested before any QFont is built; m_pImpl stays null, so a later call can still succeed.
    if (!zplat::HaveGuiApp()) {
        TRACE("CreateFont: no application to ask for fonts\n");
        return FALSE;
    }
    zplat::ProvideTextGlyphs();
    QFont f(QString::fromUtf8(pszFacename ? pszFacename : ""));
    if ((nPitchAndFamily & 0xF0) == FF_DECORATIVE)
        f.setStyleHint(QFont::Decorative);
    // Zero or less means normal; the rest is held to QFont's range, so 1200 becomes 1000.
    f.setWeight(nWeight <= 0 ? QFont::Normal
                             : static_cast<QFont::Weight>(std::clamp(nWeight, 1, 1000)));
    f.setItalic(bItalic != 0);
    f.setUnderline(bUnderline != 0);
    f.setStrikeOut(cStrikeOut != 0);
    if (nHeight < 0) {
        f.setPixelSize(-nHeight);
    } else if (nHeight > 0) {
        // A cell height includes the internal leading: scale the character
        // height so that ascent plus descent come out at nHeight.
        f.setPixelSize(nHeight);
        // Measured at nHeight first: if 20 pixels give a cell of 24, the size becomes 400 / 24,
        // rounded to 17.
        const QFontMetrics fm(f);
        const int nCell = fm.ascent() + fm.descent();
        if (nCell > 0)
            f.setPixelSize(std::max(
                1, static_cast<int>(std::lround(static_cast<double>(nHeight) * nHeight / nCell))));
    } else {
        // (9 * 96 + 36) / 72 in whole numbers gives 12 pixels.
        f.setPixelSize(zplat::PixelsOfPoints(zplat::kSystemFontPoints, zplat::kDefaultDpi));
    }
    m_pImpl = std::make_shared<FontImpl>(f);
    return TRUE;
}

BOOL CFont::DeleteObject() {
    if (!m_pImpl)
        return FALSE;
    // Drops this object's reference only; the FontImpl lives on while another shared pointer holds
    // it.
    m_pImpl.reset();
    return TRUE;
}

std::string CFont::GetResolvedFamily() const {
    return m_pImpl ? QFontInfo(m_pImpl->font).family().toStdString() : std::string();
}

int CFont::GetPixelSize() const {
    return m_pImpl ? m_pImpl->font.pixelSize() : 0;
}

const FontImpl* zplat::ImplOf(const CFont& font) {
    return font.m_pImpl.get();
}
