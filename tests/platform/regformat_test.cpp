// The registry export format on bytes alone: what a store file reads as, and
// the file after the game's values are written into it; every line the game
// does not own comes back byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/format.h"
#include "support/utf16.h"

namespace fmt = zplat::regfmt;
using ztest::U16;

namespace {

// Checks how registry export text held in strings is read and changed, with no file on disk. Parse
// yields a document or a reason for refusing it; Find looks up numbers in the document, SetDwords
// changes it in place and Format turns it back into bytes. Order matters within a table row: the
// untouched round trip and the first lookups come before the writes, since these alter the same
// document. Two further tests cover input that gives no document, and one call that names the same
// value twice in different case.
const char* const kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling";
// Reads and Writes refer to these names by position, so a new order here changes the meaning of
// the rows. The spelling has to match the names inside the table's files.
const char* const kNames[4] = {"MovingTypeStardard", "MovingTypeContinuing", "MovingTypeMoving",
                               "MovingTypeBigMoving"};

// Turns bytes into printable ASCII, so that a mismatch in UTF-16 text or line ends can be read in
// the test output. The byte 0xE4 becomes \xe4: its high half, 14, picks 'e' and its low half picks
// '4'.
std::string Show(const std::string& bytes) {
    std::string s;
    // Taken as unsigned, since a byte from 0x80 up can be negative as a plain char and would then
    // make c >> 4 a negative index.
    for (unsigned char c : bytes) {
        // A line feed is shown as text and also kept as a real break, so long files can be
        // compared line by line.
        if (c == '\n')
            s += "\\n\n";
        else if (c == '\r')
            s += "\\r";
        else if (c < 0x20 || c >= 0x7F)
            s += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
        else
            s += static_cast<char>(c);
    }
    return s;
}

using Reads = std::vector<std::optional<DWORD>>; // the four names in order
using Writes = std::vector<std::pair<int, DWORD>>;

struct Case {
    const char* what;
    std::string file;
    // An empty entry means no usable number: hex(4):07,00,00,00 counts as 7, lowest byte first,
    // while hex(4):07,00 and the string "7" give none. With the key there twice, a name takes its
    // last readable line, so 4 from the first section and 2 from the second are both found.
    Reads reads;
    // Pairs of a position in kNames and a number, applied one after another. No row uses a
    // position twice, which the lookup after the writes relies on.
    Writes writes;
    // A line is rewritten only when its number changes: Dword:1 stays as it is after a write of 1,
    // while DWORD:0000000A, given 11, becomes dword:0000000b and loses the blanks around it. A
    // name without a line gets a new one at the end of the key's last section.
    std::string after;
};

const std::optional<DWORD> no;

} // namespace

TEST(RegFormat, StoreFilesReadAndWriteBack) {
    const std::string k = std::string("[") + kKey + "]";
    // A comment ending in a backslash does not take in the next line, so the 3 after it is found.
    // A value line ending in one does, so as the last line it gets a line end and an empty line
    // before the new value. A [-key] section and a subkey do not count as the key, and the write
    // then adds a fresh section at the end.
    const Case cases[] = {
        {"no file yet",
         "",
         {no, no, no, no},
         {{0, 5}},
         "REGEDIT4\n\n" + k + "\n\"MovingTypeStardard\"=dword:00000005\n"},
        {"version 5.00 with CR LF",
         "Windows Registry Editor Version 5.00\r\n\r\n" + k +
             "\r\n\"MovingTypeMoving\"=dword:00000007\r\n",
         {no, no, 7, no},
         {{2, 8}, {0, 1}},
         "Windows Registry Editor Version 5.00\r\n\r\n" + k +
             "\r\n\"MovingTypeMoving\"=dword:00000008\r\n\"MovingTypeStardard\"=dword:"
             "00000001\r\n"},
        {"UTF-16LE with its mark, as exported on Windows",
         U16("Windows Registry Editor Version 5.00\r\n\r\n" + k +
             "\r\n\"MovingTypeMoving\"=dword:00000007\r\n\"Other\"=\"\xe4\"\r\n"),
         {no, no, 7, no},
         {{2, 9}, {3, 2}},
         U16("Windows Registry Editor Version 5.00\r\n\r\n" + k +
             "\r\n\"MovingTypeMoving\"=dword:00000009\r\n\"Other\"=\"\xe4\"\r\n"
             "\"MovingTypeBigMoving\"=dword:00000002\r\n")},
        {"UTF-16 with surrogates, paired and lone, in a foreign line",
         U16("Windows Registry Editor Version 5.00\r\n\r\n" + k + "\r\n\"S\"=\"") +
             std::string("\x3D\xD8\x00\xDE\x3D\xD8x\0\x00\xDC", 10) +
             U16("\"\r\n\"MovingTypeMoving\"=dword:00000007\r\n").substr(2),
         {no, no, 7, no},
         {{2, 9}},
         U16("Windows Registry Editor Version 5.00\r\n\r\n" + k + "\r\n\"S\"=\"") +
             std::string("\x3D\xD8\x00\xDE\x3D\xD8x\0\x00\xDC", 10) +
             U16("\"\r\n\"MovingTypeMoving\"=dword:00000009\r\n").substr(2)},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBFREGEDIT4\n" + k + "\n\"MovingTypeContinuing\"=dword:00000003\n",
         {no, 3, no, no},
         {{1, 4}},
         "\xEF\xBB\xBFREGEDIT4\n" + k + "\n\"MovingTypeContinuing\"=dword:00000004\n"},
        {"blanks around everything, DWORD in capitals",
         "  REGEDIT4 \t\n\n " + k +
             " \n  \"MovingTypeMoving\" = DWORD:0000000A  \n\"MovingTypeStardard\"=Dword:1\n",
         {1, no, 10, no},
         {{2, 11}, {0, 1}},
         "  REGEDIT4 \t\n\n " + k +
             " \n\"MovingTypeMoving\"=dword:0000000b\n\"MovingTypeStardard\"=Dword:1\n"},
        {"a comment before the header",
         "; my scores\n\nREGEDIT4\n" + k + "\n\"MovingTypeMoving\"=dword:00000002\n",
         {no, no, 2, no},
         {{2, 2}},
         "; my scores\n\nREGEDIT4\n" + k + "\n\"MovingTypeMoving\"=dword:00000002\n"},
        {"foreign lines: default value, deletion, continued hex, a comment ending in a backslash",
         "REGEDIT4\n\n" + k +
             "\n@=\"default\"\n\"Gone\"=-\n\"Colour\"=hex:01,02,\\\n  03\n; a note \\\n"
             "\"MovingTypeMoving\"=dword:00000003\n\"Weird "
             "line\n[HKEY_CURRENT_USER\\Other]\n\"A\"=dword:1\n",
         {no, no, 3, no},
         {{2, 4}, {3, 1}},
         "REGEDIT4\n\n" + k +
             "\n@=\"default\"\n\"Gone\"=-\n\"Colour\"=hex:01,02,\\\n  03\n; a note \\\n"
             "\"MovingTypeMoving\"=dword:00000004\n\"Weird "
             "line\n\"MovingTypeBigMoving\"=dword:00000001\n"
             "[HKEY_CURRENT_USER\\Other]\n\"A\"=dword:1\n"},
        {"a key twice: the last section wins, as the registry editor imports",
         "REGEDIT4\n\n" + k +
             "\n\"MovingTypeMoving\"=dword:00000001\n\"MovingTypeStardard\"=dword:00000004\n\n"
             "[hkey_local_machine\\software\\zumpling]\n\"MovingTypeMoving\"=dword:00000002\n",
         {4, no, 2, no},
         {{2, 5}, {0, 6}, {1, 7}},
         "REGEDIT4\n\n" + k +
             "\n\"MovingTypeMoving\"=dword:00000001\n\"MovingTypeStardard\"=dword:00000006\n\n"
             "[hkey_local_machine\\software\\zumpling]\n\"MovingTypeMoving\"=dword:00000005\n"
             "\"MovingTypeContinuing\"=dword:00000007\n"},
        {"a number above the largest score is written back as it was",
         "REGEDIT4\n" + k + "\n\"MovingTypeMoving\"=DWORD:80000005\n",
         {no, no, 0x80000005u, no},
         {{2, 0x80000005u}},
         "REGEDIT4\n" + k + "\n\"MovingTypeMoving\"=DWORD:80000005\n"},
        {"values of other types read as no number",
         "REGEDIT4\n" + k +
             "\n\"MovingTypeMoving\"=\"7\"\n\"MovingTypeStardard\"=hex(4):07,00\n"
             "\"MovingTypeContinuing\"=hex(4):07,00,00,00\n",
         {no, 7, no, no},
         {{2, 1}},
         "REGEDIT4\n" + k +
             "\n\"MovingTypeMoving\"=dword:00000001\n\"MovingTypeStardard\"=hex(4):07,00\n"
             "\"MovingTypeContinuing\"=hex(4):07,00,00,00\n"},
        {"the last line without its end",
         "REGEDIT4\n" + k + "\n\"x\"=\"y\"",
         {no, no, no, no},
         {{0, 1}},
         "REGEDIT4\n" + k + "\n\"x\"=\"y\"\n\"MovingTypeStardard\"=dword:00000001\n"},
        {"only a subkey, and a deleted section of the key",
         "REGEDIT4\n\n[-" + std::string(kKey) + "]\n\"MovingTypeMoving\"=dword:00000009\n[" + kKey +
             "\\Sub]\n",
         {no, no, no, no},
         {{2, 1}},
         "REGEDIT4\n\n[-" + std::string(kKey) + "]\n\"MovingTypeMoving\"=dword:00000009\n[" + kKey +
             "\\Sub]\n\n" + k + "\n\"MovingTypeMoving\"=dword:00000001\n"},
        {"a last line going on with a backslash does not take the new line in",
         "REGEDIT4\n" + k + "\n\"X\"=hex:01,\\",
         {no, no, no, no},
         {{0, 1}},
         "REGEDIT4\n" + k + "\n\"X\"=hex:01,\\\n\n\"MovingTypeStardard\"=dword:00000001\n"},
        {"a doubled header, the key twice in two cases, a game's name going on at the end",
         "\xEF\xBB\xBF; first\nREGEDIT4\nREGEDIT4\n[hkey_local_machine\\software\\zumpling]\n"
         "\"movingtypemoving\"=dword:1\n" +
             k + "\n\"MovingTypeMoving\"=dword:2\\",
         {no, no, 1, no},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
         "\xEF\xBB\xBF; first\nREGEDIT4\nREGEDIT4\n[hkey_local_machine\\software\\zumpling]\n"
         "\"MovingTypeMoving\"=dword:00000003\n" +
             k +
             "\n\"MovingTypeMoving\"=dword:2\\\n\n\"MovingTypeStardard\"=dword:00000001\n"
             "\"MovingTypeContinuing\"=dword:00000002\n\"MovingTypeBigMoving\"=dword:00000004\n"},
        {"mixed line ends",
         "REGEDIT4\r\n" + k + "\n\"MovingTypeMoving\"=dword:00000002\r\n",
         {no, no, 2, no},
         {{0, 3}},
         "REGEDIT4\r\n" + k +
             "\n\"MovingTypeMoving\"=dword:00000002\r\n\"MovingTypeStardard\"=dword:00000003\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fmt::ParseResult parsed = fmt::Parse(c.file);
        // Stops the whole test, because the lines below dereference the document.
        ASSERT_TRUE(parsed.doc) << parsed.why;
        // Compared before a write touches the document, so a difference comes from parsing or
        // formatting alone.
        EXPECT_EQ(fmt::Format(*parsed.doc), c.file) << "read and formatted unchanged";
        Reads reads;
        for (const char* name : kNames)
            reads.push_back(fmt::Find(*parsed.doc, kKey, name));
        EXPECT_EQ(reads, c.reads);
        // One call for each pair, so missing names are added in the row's order. In the row with
        // four writes, three names are appended that way while MovingTypeMoving is changed where
        // it stands.
        for (auto [i, v] : c.writes)
            fmt::SetDwords(*parsed.doc, kKey, {{kNames[i], v}});
        EXPECT_EQ(Show(fmt::Format(*parsed.doc)), Show(c.after));
        // Asks the changed document itself, not a second parse, so SetDwords has to leave it ready
        // for Find.
        for (auto [i, v] : c.writes)
            EXPECT_EQ(fmt::Find(*parsed.doc, kKey, kNames[i]), v) << kNames[i];
    }
}

TEST(RegFormat, FilesThatAreNoStore) {
    // The section comes with a valid value here, so a row that uses it is refused for its defect
    // and not for lack of content.
    const std::string k = std::string("[") + kKey + "]\n\"MovingTypeMoving\"=dword:00000007\n";
    const struct {
        const char* what;
        // Rows with a NUL give a length, 11 for the header line's nine characters, the NUL and a
        // line feed, since a plain literal would end at the NUL. The UTF-16 row cut to 21 bytes
        // keeps the mark (2), the header line (18) and half of the next character.
        std::string file;
    } cases[] = {
        {"a NUL byte", std::string("REGEDIT4\n\0\n", 11) + k},
        {"over the largest store", "REGEDIT4\n" + k + ";" + std::string(fmt::kMaxSize, 'x') + "\n"},
        {"no header", "this is not a store\n" + k},
        {"a header with something before it", "[x]\nREGEDIT4\n" + k},
        {"comments only", "; nothing\n"},
        {"UTF-16 cut in a character", U16("REGEDIT4\n" + k).substr(0, 21)},
        {"UTF-16 holding a NUL", U16(std::string("REGEDIT4\n\0\n", 11))},
        {"UTF-16 holding a NUL in a line longer than the one before",
         U16("Windows Registry Editor Version 5.00\n;" + std::string(100, 'x') + '\0' + "\n")},
        {"carriage returns only", "REGEDIT4\r" + k},
        {"UTF-16 without its mark", U16("REGEDIT4\n" + k).substr(2)},
    };
    for (const auto& c : cases) {
        const fmt::ParseResult parsed = fmt::Parse(c.file);
        EXPECT_FALSE(parsed.doc) << c.what;
        // A refusal has to say why, as the table test prints this text when a file it expects to
        // be read is turned down.
        EXPECT_FALSE(parsed.why.empty()) << c.what;
    }
    // Blanks need no header, unlike the row above that holds only a comment.
    EXPECT_TRUE(fmt::Parse(" \n\t\r\n").doc) << "blanks only are an empty store";
}

TEST(RegFormat, ANameTwiceInOneWriteIsOneLineWithItsLastNumber) {
    const std::string head = "REGEDIT4\n\n[" + std::string(kKey) + "]\n";
    const struct {
        const char* what;
        // An existing line is replaced once, with spelling and number from the last pair; if it
        // already holds 6 it stays untouched, and the 5 leaves no trace. With no line there, both
        // pairs are appended in order and the later one wins on lookup.
        std::string file, after;
    } cases[] = {
        {"its line there, shorter than the one written",
         head + "\"MovingTypeMoving\"=dword:1\n\"Other\"=\"x\"\n",
         head + "\"movingtypemoving\"=dword:00000006\n\"Other\"=\"x\"\n"},
        {"its line there, holding the last number", head + "\"MovingTypeMoving\"=dword:6\n",
         head + "\"MovingTypeMoving\"=dword:6\n"},
        {"no line of it yet", head,
         head + "\"MovingTypeMoving\"=dword:00000005\n\"movingtypemoving\"=dword:00000006\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fmt::ParseResult parsed = fmt::Parse(c.file);
        ASSERT_TRUE(parsed.doc) << parsed.why;
        // Both pairs go in one call, unlike in the table test, because how they are settled
        // against each other is what is checked.
        fmt::SetDwords(*parsed.doc, kKey, {{"MovingTypeMoving", 5}, {"movingtypemoving", 6}});
        EXPECT_EQ(Show(fmt::Format(*parsed.doc)), Show(c.after));
        // Asks with the first spelling although the line may carry the second, so the lookup has
        // to ignore case.
        EXPECT_EQ(fmt::Find(*parsed.doc, kKey, "MovingTypeMoving"), 6u);
    }
}
