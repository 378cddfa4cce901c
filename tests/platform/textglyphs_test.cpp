// The glyphs the game carries for its texts, on a system that has a Chinese
// font (as every test machine has, from the package list): they are complete,
// and left unused.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>
#include <QResource>
#include <set>

#include "platform/gdi/font_impl.h"
#include "platform/gdi/gdi.h"
#include "platform/window/textglyphs.h"
#include "support/glyphs.h"

namespace {

QByteArray ResourceBytes(const char* pszPath) {
    const QResource res(QString::fromLatin1(pszPath));
    if (!res.isValid() || !res.data())
        return {};
    return QByteArray(reinterpret_cast<const char*>(res.data()), res.size());
}

} // namespace

TEST(TextGlyphsTest, EveryCollectedCharacterHasAGlyphInTheSubset) {
    const QRawFont font(ResourceBytes(":/res/FONT/glyphs.ttf"), 12);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), QStringLiteral("WenQuanYi Micro Hei"));
    const QStringList texts = ztest::CollectedTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("新游戏")) &&
                texts.contains(QStringLiteral("是(&Y)")))
        << "the panel's and the platform's texts are collected";
    // The characters the game checks the installed fonts for are those of the texts.
    std::set<uint> fromTexts;
    for (const QString& text : texts)
        for (uint c : text.toUcs4())
            if (c >= 0x80)
                fromTexts.insert(c);
    const QList<uint> chars = QString::fromUtf8(ResourceBytes(":/res/FONT/glyphs.txt")).toUcs4();
    EXPECT_EQ(std::set<uint>(chars.begin(), chars.end()), fromTexts);
    ASSERT_GT(fromTexts.size(), 40u);
    QString missing;
    for (uint c : fromTexts) {
        const char32_t cp = c;
        const QString one = QString::fromUcs4(&cp, 1);
        if (font.glyphIndexesForString(one).value(0) == 0)
            missing += one;
    }
    EXPECT_EQ(missing, QString()) << qPrintable(missing);
}

TEST(TextGlyphsTest, WithAChineseFontInstalledNoApplicationFontIsRegistered) {
    EXPECT_FALSE(zplat::ProvideTextGlyphs());
    EXPECT_FALSE(zplat::ProvideTextGlyphs()) << "a second call answers as the first";
    // Application fonts are numbered from 0: none was added.
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(0).isEmpty());
    // The texts come from the installed font, as they always have.
    CFont font;
    ASSERT_TRUE(font.CreateFont(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, 0, ANSI_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DECORATIVE, "Arial"));
    for (const QString& text : ztest::CollectedTexts())
        EXPECT_EQ(ztest::MissingGlyphs(zplat::ImplOf(font)->font, text), QString())
            << qPrintable(text);
}
