// The registry export text format as pure functions on bytes: "REGEDIT4" and
// "Windows Registry Editor Version 5.00" files in UTF-8 (with or without a byte
// order mark) or UTF-16LE with its mark. Every byte nobody edits stays as it
// is. Each call reads the file once, keeping nothing per line: linear time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/types.h"

namespace zplat::regfmt {

// A larger file is no store of ours: 8 MiB of other keys and room for the
// game's own, so that a save never makes one that the next start keeps aside.
constexpr size_t kMaxOtherKeys = 8 * 1024 * 1024;
constexpr size_t kMaxSize = kMaxOtherKeys + 64 * 1024;

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

struct Document {
    Encoding encoding = Encoding::Utf8;
    // The text without its byte order mark, in UTF-8: UTF-16 in a form that
    // gives back every unit as it was, a surrogate without its pair too.
    std::string bytes;
    // Lines the game adds end as the header's line does.
    bool bCrLf = false;
};

enum class Kind { Blank, Comment, Header, Section, Value, Other };

// One logical line: hex data continued with a backslash spans several lines.
struct Entry {
    Kind kind = Kind::Other;
    size_t nBegin = 0, nEnd = 0; // its bytes in Document::bytes, line end included
    std::string_view key;        // Section: its key path; Value: the key of its section
    std::string name;            // Value: its name ("" for the default value "@")
    std::optional<DWORD> dword;  // Value: its number, when it is a REG_DWORD of 4 bytes
};

struct ParseResult {
    std::optional<Document> doc;
    std::string why; // when there is no document: why the bytes are not a store
};

// An empty file, or one of blanks only, is an empty store.
ParseResult Parse(std::string bytes);
std::string Format(const Document& doc);

// Hands each logical line of the document to each, in order, in one pass; the
// reason when they are not a store.
std::string ForEach(const Document& doc, const std::function<void(const Entry&)>& each);

// What a key holds, as the registry editor would import it: the last line of a
// name wins. Key paths and value names compare without case.
struct KeyValues {
    bool bHasKey = false; // a section of it or of a subkey is there
    std::vector<std::pair<std::string, std::optional<DWORD>>> values;
};
KeyValues Read(const Document& doc, std::string_view keyPath);
std::optional<DWORD> Find(const Document& doc, std::string_view keyPath, std::string_view name);

// Rewrites, for each name, the line Find reads (left as it is when it holds the
// number, or with bKeepLarger a larger one), or adds one to the key's last
// section, adding the key if needed; in one pass.
using Numbers = std::vector<std::pair<std::string, DWORD>>;
void SetDwords(Document& doc, std::string_view keyPath, const Numbers& values,
               bool bKeepLarger = false);

// Whether two names or key paths are the same, as the registry compares them
// (without case), and a name in lower case.
bool SameName(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);

} // namespace zplat::regfmt
