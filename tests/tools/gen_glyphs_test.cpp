// The collector of the game's characters, on small sources: what counts as a
// text and what does not.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// What one run of the collector left behind. The -1 stays when the source could not be written or
// the process ended abnormally, so it can't be mistaken for an exit code of 0 or 1.
struct Collected {
    int nExit = -1;
    QString texts, chars, errors;
};

// Writes the source as texts.cpp into a temporary folder, runs the tool with the two output paths
// ahead of the input, and reads both outputs back. An output that can't be opened leaves its
// string empty.
Collected Collect(const QByteArray& source) {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("texts.cpp"));
    QFile f(src);
    if (!f.open(QIODevice::WriteOnly) || f.write(source) != source.size())
        return {};
    // Buffered bytes reach the disk here, before the other process reads the file.
    f.close();
    QProcess p;
    p.start(QStringLiteral(ZUMPLING_GEN_GLYPHS),
            {dir.filePath(QStringLiteral("t.txt")), dir.filePath(QStringLiteral("c.txt")), src});
    p.waitForFinished();
    Collected r;
    r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.errors = QString::fromUtf8(p.readAllStandardError());
    for (auto [name, pOut] : {std::pair{"t.txt", &r.texts}, std::pair{"c.txt", &r.chars}}) {
        QFile out(dir.filePath(QString::fromLatin1(name)));
        if (out.open(QIODevice::ReadOnly))
            *pOut = QString::fromUtf8(out.readAll());
    }
    return r;
}

} // namespace

TEST(GenGlyphsTest, OnlyTheTextsOfStringLiteralsCount) {
    const Collected r = Collect(R"src(// 注释 in a line comment
/* 块 in a block
   comment "引号" */
const char* a = "得分:";           // a text, its ASCII colon not collected
const char* b = "He said \"嗨\" \\"; // escapes inside, a backslash at the end
const char c = '"'; const char* d = "乙";  // a quote as a character literal
const char32_t e = U'丙';           // a character literal is no text
int f = 1'000; const char* g = "丁"; // a digit separator is no quote
const char* h = "\u620a";           // 戊, written as an escape
const char* i = R"x(己 ")" )x";      // a raw literal, a quote inside
const char* j = u8"庚\n辛";          // a line break: two texts
const char* k = "plain ASCII";
const char* l = "甲" "甲";          // one character, however often
)src");
    ASSERT_EQ(r.nExit, 0) << qPrintable(r.errors);
    // In code point order.
    EXPECT_EQ(r.chars, QStringLiteral("丁乙分嗨己庚得戊甲辛")) << qPrintable(r.chars);
    // The entries stand in code point order too, each once. The break splits 庚 and 辛, 得分: keeps
    // the colon that the characters leave out, and the plain ASCII text is missing.
    EXPECT_EQ(r.texts,
              QStringLiteral("He said \"嗨\" \\\n丁\n乙\n己 \")\" \n庚\n得分:\n戊\n甲\n辛\n"))
        << qPrintable(r.texts);
}

TEST(GenGlyphsTest, ALiteralThatIsNotUtf8StopsTheBuildNamingItsLine) {
    // The byte e5 announces a sequence of three bytes, but the closing quote comes after two.
    const Collected r = Collect("const char* a = \"ok\";\nconst char* b = \"\xe5\x88\";\n");
    EXPECT_EQ(r.nExit, 1);
    EXPECT_TRUE(r.errors.contains(QStringLiteral("texts.cpp:2:"))) << qPrintable(r.errors);
    // Here the line ends before the literal does.
    const Collected open = Collect("const char* a = \"得分\n");
    EXPECT_EQ(open.nExit, 1);
    EXPECT_TRUE(open.errors.contains(QStringLiteral("texts.cpp:1:"))) << qPrintable(open.errors);
}
