#include "platform/window/textglyphs.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QString>
#include <fontconfig/fontconfig.h>

#include "platform/base/log.h"
#include "platform/base/startup.h"

namespace zplat {

namespace {

// The resources the build makes: the subset, and the characters it was cut for.
constexpr const char* kGlyphsFont = ":/res/FONT/glyphs.ttf";
constexpr const char* kGlyphsCharacters = ":/res/FONT/glyphs.txt";

// Whether each of the characters is in some installed font: then the toolkit
// finds a real glyph for it without ours. Fontconfig is asked directly, from
// the coverage it keeps of every font, so that no face is opened for the
// answer; it is the configuration the toolkit itself reads.
bool InstalledFontsHave(const QList<uint>& chars) {
    FcConfig* pConfig = FcConfigGetCurrent();
    FcFontSet* pFonts = pConfig ? FcConfigGetFonts(pConfig, FcSetSystem) : nullptr;
    FcCharSet* pLeft = FcCharSetCreate();
    if (!pLeft)
        return true; // nothing to tell: leave the texts to the system
    for (uint c : chars)
        FcCharSetAddChar(pLeft, c);
    for (int i = 0; pFonts && i < pFonts->nfont && FcCharSetCount(pLeft) > 0; ++i) {
        FcCharSet* pHas = nullptr;
        if (FcPatternGetCharSet(pFonts->fonts[i], FC_CHARSET, 0, &pHas) != FcResultMatch ||
            FcCharSetIntersectCount(pLeft, pHas) == 0)
            continue;
        FcCharSet* pRest = FcCharSetSubtract(pLeft, pHas);
        if (!pRest)
            break;
        FcCharSetDestroy(pLeft);
        pLeft = pRest;
    }
    const FcChar32 nLeft = FcCharSetCount(pLeft);
    FcCharSetDestroy(pLeft);
    qCDebug(lcText, "%u of the %d characters of the game's texts are in no installed font",
            static_cast<unsigned>(nLeft), static_cast<int>(chars.size()));
    return nLeft == 0;
}

bool Provide() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qCWarning(lcText, "No application to register the texts' glyphs with");
        return false;
    }
    // Stored uncompressed: both are read in place, and the font stays there
    // for as long as the toolkit draws with it.
    const QResource font(QString::fromLatin1(kGlyphsFont));
    const QResource chars(QString::fromLatin1(kGlyphsCharacters));
    if (!font.isValid() || !chars.isValid() || !font.data() || !chars.data() ||
        font.compressionAlgorithm() != QResource::NoCompression ||
        chars.compressionAlgorithm() != QResource::NoCompression) {
        qCWarning(lcText, "The glyphs of the game's texts are missing from its resources");
        return false;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(chars.data()),
                                           static_cast<qsizetype>(chars.size()));
    if (InstalledFontsHave(text.toUcs4()))
        return false;
    const int nId = QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
        reinterpret_cast<const char*>(font.data()), static_cast<qsizetype>(font.size())));
    if (nId < 0) {
        qCWarning(lcText, "The glyphs of the game's texts could not be registered");
        return false;
    }
    qCDebug(lcText, "The game's texts are drawn with its own glyphs (%s)",
            qPrintable(QFontDatabase::applicationFontFamilies(nId).join(QLatin1String(", "))));
    return true;
}

} // namespace

bool ProvideTextGlyphs() {
    static const bool s_bProvided = [] {
        const bool b = Provide();
        StartupMark("the texts' glyphs checked");
        return b;
    }();
    return s_bProvided;
}

} // namespace zplat
