// What a text looks like in a font, glyph by glyph: the characters that come
// out as the missing-glyph box (glyph 0) when the toolkit lays the text out in
// that font, filling in from the other faces as it does on screen.
#pragma once

#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QStringList>
#include <QTextLayout>

namespace ztest {

inline bool ShapesToGlyphZero(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 nGlyph : run.glyphIndexes())
            if (nGlyph == 0)
                return true;
    return false;
}

// The characters of text that the font shows as boxes, each once ("" when
// every one has a glyph).
inline QString MissingGlyphs(const QFont& font, const QString& text) {
    if (!ShapesToGlyphZero(font, text))
        return {};
    QString missing;
    for (uint c : text.toUcs4()) {
        const char32_t cp = c;
        const QString one = QString::fromUcs4(&cp, 1);
        if (!missing.contains(one) && ShapesToGlyphZero(font, one))
            missing += one;
    }
    return missing;
}

// The texts the build collected the game's characters from, one a line.
inline QStringList CollectedTexts() {
    QFile file(QStringLiteral(ZUMPLING_GLYPH_TEXTS));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace ztest
