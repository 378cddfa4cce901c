// The layers point one way: every source's includes against the table in
// docs/architecture.md, so that an upward include fails the build's tests. The
// checker itself is tried on a small made-up tree first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One row of the table: the files it covers and what they may include.
struct Row {
    // A pattern as Covers reads it, taken as written before the colon. Its first path part also
    // tells SourcesOf which folder to walk.
    std::string files;
    std::vector<std::string> allow;
    // Entries written with a leading '!'. They win over both allow and bAny.
    std::vector<std::string> deny;
    // Checked against angle-bracket includes, while allow and deny apply to quoted ones.
    std::vector<std::string> libraries; // "qt", "pulse"
    // Set by a lone "*" entry: the allow list is then not consulted, but deny still is, and
    // libraries must still be named.
    bool bAny = false;
};

// "platform" covers platform/ and everything under it; "platform/wave*.h" is a
// pattern in which * stands for any characters but '/'.
bool Covers(const std::string& pattern, const std::string& path) {
    // The added slash keeps "platform/gdi" from covering "platform/gdi.h", while
    // "platform/gdi/dc.h" is covered.
    if (pattern.find('*') == std::string::npos)
        return path == pattern || path.rfind(pattern + "/", 0) == 0;
    // Characters other than letters, digits, '_' and '/' are escaped, so the dot in "wave*.h"
    // matches just a dot. The whole path must match: "platform/wave*.h" covers platform/wavefile.h
    // but not platform/wave/file.h.
    std::string re;
    for (char ch : pattern) {
        if (ch == '*')
            re += "[^/]*";
        else if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '/')
            re += ch;
        else
            re += std::string("\\") + ch;
    }
    return std::regex_match(path, std::regex(re));
}

// The rows of the fenced ```layers block; an empty table when there is none.
std::vector<Row> ParseTable(const std::string& text, std::string* pError) {
    // *pError is written on failure and left alone on success, so callers pass an empty string and
    // compare it afterwards. An empty result by itself does not tell a bad table from one without
    // rows.
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line;
    bool bInside = false, bSeen = false;
    while (std::getline(in, line)) {
        if (!bInside) {
            if (line == "```layers")
                bInside = bSeen = true;
            continue;
        }
        // Any line that begins with the fence characters ends the block, and the text after it is
        // not read.
        if (line.rfind("```", 0) == 0)
            break;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t colon = line.find(':');
        // The first colon splits the row. One at position 0 would leave an empty pattern, so it is
        // refused like a missing one.
        if (colon == std::string::npos || colon == 0) {
            *pError = "a row without \"<files>:\": " + line;
            // One bad row discards the rows read before it, so no check runs on half a table.
            return {};
        }
        Row row;
        row.files = line.substr(0, colon);
        std::istringstream entries(line.substr(colon + 1));
        std::string entry;
        while (entries >> entry) {
            // The words qt and pulse are taken as libraries before paths are considered, so they
            // cannot stand for folders of those names. With "platform qt !platform/playsound.h"
            // the row gets one allow, one library and one deny entry.
            if (entry == "qt" || entry == "pulse")
                row.libraries.push_back(entry);
            else if (entry == "*")
                row.bAny = true;
            else if (entry[0] == '!')
                row.deny.push_back(entry.substr(1));
            else
                row.allow.push_back(entry);
        }
        rows.push_back(row);
    }
    if (!bSeen)
        *pError = "no ```layers block";
    return rows;
}

// The row that decides for a file: of those covering it, the longest.
const Row* RowFor(const std::vector<Row>& rows, const std::string& path) {
    // Rows are not merged: the longest pattern decides alone and must repeat whatever it needs
    // from a shorter one. For platform/audiooutput.cpp, "platform/audiooutput*" (21 characters)
    // beats "platform" (8). On equal length the earlier row stays. The pointer refers into rows,
    // so the vector must outlive it unchanged; null means no row covers the path.
    const Row* pBest = nullptr;
    for (const Row& row : rows)
        if (Covers(row.files, path) && (!pBest || row.files.size() > pBest->files.size()))
            pBest = &row;
    return pBest;
}

// The library whose header <name> is, of those only some folders may use; or "".
std::string LibraryOf(const std::string& name) {
    // Three forms count as Qt: a name starting with a capital Q, one under qpa/, and a lower-case
    // header such as qwidget.h. A name like "vector" fits none and is left unrestricted.
    static const std::regex qt(R"(^(Q|qpa/|q[a-z0-9_]*\.h$))");
    if (std::regex_search(name, qt))
        return "qt";
    if (name.rfind("pulse/", 0) == 0)
        return "pulse";
    return "";
}

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsSource(const fs::path& path) {
    return path.extension() == ".h" || path.extension() == ".cpp";
}

// The sources under the table's top-level folders, relative to root, sorted.
std::vector<std::string> SourcesOf(const fs::path& root, const std::vector<Row>& rows) {
    std::vector<std::string> folders;
    // Without a slash, find gives npos and substr keeps the whole pattern. "res/resource.h" yields
    // "res", so other sources in that folder are walked too and need a row.
    for (const Row& row : rows)
        folders.push_back(row.files.substr(0, row.files.find('/')));
    // std::unique drops just neighbouring duplicates, hence the sort first. Without this step
    // "platform" and "platform/audiooutput*" would have the same folder walked twice and its files
    // listed twice.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<std::string> sources;
    for (const std::string& folder : folders) {
        // The directory iterator would throw on a folder that is not there. A row left over from a
        // removed folder is reported by the stale-row test instead.
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
            if (entry.is_regular_file() && IsSource(entry.path()))
                sources.push_back(fs::relative(entry.path(), root).generic_string());
    }
    // Directory iteration has no fixed order; sorting keeps the messages stable and lets the tests
    // compare them as a list.
    std::sort(sources.begin(), sources.end());
    return sources;
}

// Every include that the file's row does not allow, as "file:line: ..." lines.
std::vector<std::string> Violations(const fs::path& root, const std::vector<Row>& rows) {
    // Only blanks may come before the '#', so an include behind "//" is not matched, while "  #
    // include" is. Group 1 is the opening quote or bracket, group 2 the name.
    static const std::regex include(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<std::string> out;
    for (const std::string& source : SourcesOf(root, rows)) {
        const Row* pRow = RowFor(rows, source);
        // Reported once for the file; with no row to judge by, its includes are not examined.
        if (!pRow) {
            out.push_back(source + ": no row of the table covers this file");
            continue;
        }
        std::istringstream in(ReadAll(root / source));
        std::string line;
        for (int nLine = 1; std::getline(in, line); ++nLine) {
            std::smatch m;
            if (!std::regex_search(line, m, include))
                continue;
            const std::string name = m[2];
            const std::string where = source + ":" + std::to_string(nLine) + ": ";
            // Angle-bracket names are judged by library alone and never reach the path check
            // below, so standard headers pass.
            if (m[1] == "<") {
                const std::string library = LibraryOf(name);
                if (!library.empty() && std::find(pRow->libraries.begin(), pRow->libraries.end(),
                                                  library) == pRow->libraries.end())
                    out.push_back(where + "includes <" + name + ">, which the row \"" +
                                  pRow->files + "\" does not allow");
                continue;
            }
            // Without a folder, the include names a file beside the source.
            const std::string target =
                name.find('/') == std::string::npos
                    ? fs::path(source).parent_path().generic_string() + "/" + name
                    : name;
            auto covered = [&](const std::vector<std::string>& patterns) {
                return std::any_of(patterns.begin(), patterns.end(),
                                   [&](const std::string& p) { return Covers(p, target); });
            };
            // A row gets no implicit right to its own folder: it has to list it. An empty row such
            // as "res/resource.h:" therefore refuses every quoted include. platform/playsound.h is
            // allowed to "platform/audiooutput*" by its "platform" entry, yet refused by its deny
            // entry.
            if ((!pRow->bAny && !covered(pRow->allow)) || covered(pRow->deny))
                out.push_back(where + "includes \"" + target + "\", which the row \"" +
                              pRow->files + "\" does not allow");
        }
    }
    return out;
}

bool HasBuild(const fs::path& folder) {
    return fs::exists(folder / "CMakeLists.txt");
}

// The folders the build descends into that no row covers, relative to root. A
// folder without a row of its own that builds parts in folders of its own (the
// platform) needs none; each of its parts needs one instead.
std::vector<std::string> FoldersWithoutRow(const fs::path& root, const std::vector<Row>& rows,
                                           const fs::path& under = {}) {
    std::vector<std::string> missing;
    for (const auto& entry : fs::directory_iterator(root / under)) {
        // A folder without a CMakeLists.txt is passed over together with everything beneath it.
        if (!entry.is_directory() || !HasBuild(entry.path()))
            continue;
        const fs::path folder = under / entry.path().filename();
        // The invented file name asks whether a source placed directly in the folder would have a
        // row; a row for a single file, like "res/resource.h", does not count for its folder. A
        // covered folder is not searched further.
        if (RowFor(rows, folder.generic_string() + "/x.cpp"))
            continue;
        // Looks one level down. In the test tree, platform has building subfolders, so the search
        // goes into it and reports platform/window; docs has none and is reported itself.
        const bool bParts = std::any_of(
            fs::directory_iterator(entry.path()), fs::directory_iterator(),
            [](const fs::directory_entry& e) { return e.is_directory() && HasBuild(e.path()); });
        if (!bParts) {
            missing.push_back(folder.generic_string());
            continue;
        }
        // Passing folder as the new starting point keeps the returned paths relative to root, so
        // they join the list unchanged.
        for (std::string& part : FoldersWithoutRow(root, rows, folder))
            missing.push_back(std::move(part));
    }
    std::sort(missing.begin(), missing.end());
    return missing;
}

// Every entry starts with its own newline and indent, so the list can follow a heading directly.
std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& line : lines)
        s += "\n  " + line;
    return s;
}

// A made-up source tree in a fresh temporary folder.
class Tree {
public:
    // mkdtemp fills in the X characters in place, so it needs the string's writable buffer. On
    // failure m_root stays empty, which the tests assert against before writing anything.
    Tree() {
        std::string dir = (fs::temp_directory_path() / "layers_test.XXXXXX").string();
        if (mkdtemp(dir.data()))
            m_root = dir;
    }
    ~Tree() {
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        std::error_code ec;
        if (!m_root.empty())
            fs::remove_all(m_root, ec);
    }
    void Write(const std::string& path, const std::string& text) const {
        fs::create_directories((m_root / path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a checker reads it.
        std::ofstream(m_root / path) << text;
    }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
};

TEST(LayerChecker, FindsWhatPointsUpAndNothingElse) {
    const std::string note = "A note.\n\n```layers\n"
                             "# top down\n"
                             "game:     game board res/resource.h platform\n"
                             "board:    board platform/types.h\n"
                             "res/resource.h:\n"
                             "platform: platform qt pulse\n"
                             "platform/audiooutput*: platform qt pulse !platform/playsound.h\n"
                             "tests:    * qt\n"
                             "```\n";
    std::string error;
    const std::vector<Row> rows = ParseTable(note, &error);
    ASSERT_EQ(error, "");
    // The "#" line is skipped, and "res/resource.h:" counts as a row though it allows nothing.
    ASSERT_EQ(rows.size(), 6u);

    Tree tree;
    ASSERT_FALSE(tree.Root().empty());
    tree.Write("game/panel.cpp", "#include \"game/panel.h\"\n#include \"res/resource.h\"\n"
                                 "#include \"board/cell.h\"\n#include <vector>\n");
    tree.Write("game/panel.h", "#include \"platform/wnd.h\"\n");
    tree.Write("board/cell.h", "#pragma once\n#include \"platform/types.h\"\n"
                               "// #include \"game/panel.h\" in a comment is no include\n"
                               "class CPanel; // a forward declaration is no include\n");
    tree.Write("board/tool.h", "#include \"tool_impl.h\"\n\n  #  include \"game/panel.h\"\n");
    tree.Write("board/tool_impl.h", "#include \"platform/wnd.h\"\n");
    tree.Write("board/picture.cpp", "#include <QImage>\n#include <pulse/simple.h>\n");
    tree.Write("res/resource.h", "#include \"platform/types.h\"\n");
    tree.Write("platform/audiooutput.cpp", "#include \"platform/audiooutput.h\"\n"
                                           "#include <QCoreApplication>\n"
                                           "#include <pulse/pulseaudio.h>\n"
                                           "#include \"platform/playsound.h\"\n");
    // The ban runs one way: this file falls under the plain "platform" row, which may include
    // platform/audiooutput.h.
    tree.Write("platform/playsound.cpp", "#include \"platform/audiooutput.h\"\n"
                                         "#include <pulse/pulseaudio.h>\n");
    tree.Write("tests/game/panel_test.cpp", "#include \"game/panel.h\"\n#include <QWidget>\n");
    tree.Write("tests/notes.txt", "#include \"game/panel.h\"\n"); // not a source

    // Compared in order: by source path, then by line within a file.
    const std::vector<std::string> expected = {
        "board/picture.cpp:1: includes <QImage>, which the row \"board\" does not allow",
        "board/picture.cpp:2: includes <pulse/simple.h>, which the row \"board\" does not allow",
        "board/tool.h:3: includes \"game/panel.h\", which the row \"board\" does not allow",
        "board/tool_impl.h:1: includes \"platform/wnd.h\", which the row \"board\" does not allow",
        "platform/audiooutput.cpp:4: includes \"platform/playsound.h\", which the row "
        "\"platform/audiooutput*\" does not allow",
        "res/resource.h:1: includes \"platform/types.h\", which the row \"res/resource.h\" does "
        "not allow",
    };
    EXPECT_EQ(Violations(tree.Root(), rows), expected);
}

TEST(LayerChecker, APartOfAFolderWithoutARowNeedsARowOfItsOwn) {
    const std::string note = "```layers\n"
                             "game:          game platform\n"
                             "platform/gdi:  platform/gdi platform/base\n"
                             "platform/base: platform/base\n"
                             "```\n";
    std::string error;
    const std::vector<Row> rows = ParseTable(note, &error);
    ASSERT_EQ(error, "");

    Tree tree;
    ASSERT_FALSE(tree.Root().empty());
    // platform/gdi/fonts builds too, but the platform/gdi row covers it, so it must not be
    // reported as missing.
    for (const char* folder : {"game", "platform", "platform/base", "platform/gdi",
                               "platform/window", "platform/gdi/fonts", "docs"})
        tree.Write(std::string(folder) + "/CMakeLists.txt", "");
    tree.Write("docs/note.h", "#include \"platform/gdi/dc.h\"\n"); // not under the table
    // Allowed although no row is called "platform": entries to the right of the colon are patterns
    // and need not match a row.
    tree.Write("game/panel.cpp", "#include \"platform/window/wnd.h\"\n");
    tree.Write("platform/base/types.h", "#pragma once\n");
    tree.Write("platform/gdi/dc.h", "#include \"platform/window/wnd.h\"\n");
    tree.Write("platform/gdi/fonts/font.h", "#include \"platform/base/types.h\"\n");
    tree.Write("platform/window/wnd.h", "#pragma once\n");
    tree.Write("platform/gdi.h", "#pragma once\n");

    EXPECT_EQ(FoldersWithoutRow(tree.Root(), rows),
              (std::vector<std::string>{"docs", "platform/window"}));
    const std::vector<std::string> expected = {
        "platform/gdi.h: no row of the table covers this file",
        "platform/gdi/dc.h:1: includes \"platform/window/wnd.h\", which the row \"platform/gdi\" "
        "does not allow",
        "platform/window/wnd.h: no row of the table covers this file",
    };
    EXPECT_EQ(Violations(tree.Root(), rows), expected);
}

TEST(LayerChecker, ATableMustBeThereAndWellFormed) {
    std::string error;
    EXPECT_TRUE(ParseTable("no table here\n", &error).empty());
    EXPECT_EQ(error, "no ```layers block");
    error.clear();
    EXPECT_TRUE(ParseTable("```layers\nboard platform\n```\n", &error).empty());
    EXPECT_EQ(error, "a row without \"<files>:\": board platform");
}

class Layers : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running. That matters because an empty
    // table gives no sources, and so no violations. A missing architecture.md shows up here as a
    // missing block, since ReadAll returns an empty text.
    void SetUp() override {
        std::string error;
        m_rows = ParseTable(ReadAll(m_root / "docs/architecture.md"), &error);
        ASSERT_EQ(error, "") << "docs/architecture.md";
    }
    const fs::path m_root = ZUMPLING_SOURCE_DIR;
    std::vector<Row> m_rows;
};

TEST_F(Layers, EveryIncludeOfTheProgramPointsDown) {
    const std::vector<std::string> violations = Violations(m_root, m_rows);
    EXPECT_TRUE(violations.empty())
        << "includes against the table in docs/architecture.md:" << Lines(violations);
}

TEST_F(Layers, TheTableCoversEveryFolderAndNamesOnlyWhatExists) {
    // Every folder the build descends into has a row, and so does every part of
    // the platform...
    const std::vector<std::string> missing = FoldersWithoutRow(m_root, m_rows);
    EXPECT_TRUE(missing.empty()) << "folders without a row:" << Lines(missing);

    // ...and every row covers at least one file, so that none is left over
    // when a file is renamed.
    const std::vector<std::string> sources = SourcesOf(m_root, m_rows);
    std::vector<std::string> stale;
    // A row counts as used when its pattern matches a source, even if a longer row is the one that
    // decides for that file.
    for (const Row& row : m_rows)
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const std::string& s) { return Covers(row.files, s); }))
            stale.push_back(row.files);
    EXPECT_TRUE(stale.empty()) << "rows that cover no source:" << Lines(stale);
}

} // namespace
