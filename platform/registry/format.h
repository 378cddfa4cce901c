// The registry export text format, as pure functions on bytes: a file parsed
// into lines, a value found or edited, the file formatted back. "REGEDIT4" and
// "Windows Registry Editor Version 5.00" headers, in UTF-8 (with or without a
// byte order mark) or UTF-16LE with its mark, as Windows' registry editor
// exports. Every line nobody edits comes back byte for byte, in the file's own
// encoding; only the lines the game writes change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/types.h"

namespace zplat::regfmt {

// A file larger than this is not a store of ours: far more than any export
// of a few keys, and small enough to be refused at once by its size. It is 8
// MiB of other keys with room on top for the game's own, so that a save into
// a file of up to 8 MiB never makes one that the next start keeps aside.
constexpr size_t kMaxOtherKeys = 8 * 1024 * 1024;
constexpr size_t kMaxSize = kMaxOtherKeys + 64 * 1024;

// Value types as the registry numbers them.
constexpr DWORD kTypeString = 1;
constexpr DWORD kTypeBinary = 3;
constexpr DWORD kTypeDword = 4;

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

struct Value {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const Value&) const = default;
};

enum class Kind { Blank, Comment, Header, Section, Value, Other };

// One logical line: hex data continued with a backslash spans several raw lines.
struct Entry {
    Kind kind = Kind::Other;
    size_t nFirst = 0; // index of its first raw line
    size_t nCount = 1; // raw lines it spans
    std::string key;   // Section: the key path; Value: the key of the section it is in
    std::string name;  // Value: its name ("" for the default value "@")
    Value value;       // Value: its type and data
};

struct Document {
    Encoding encoding = Encoding::Utf8;
    // The file's lines as its own bytes, each with its line end (the last one
    // may have none), without the byte order mark.
    std::vector<std::string> raw;
    std::vector<Entry> entries;
    // Lines the game adds end as the header's line does.
    bool bCrLf = false;
};

struct ParseResult {
    std::optional<Document> doc;
    std::string why; // when there is no document: why the bytes are not a store
};

// An empty file, or one of blanks only, is an empty store.
ParseResult Parse(std::string_view bytes);
std::string Format(const Document& doc);

// A key exists when its section or a section of one of its subkeys does; key
// paths and value names compare without case.
bool HasKey(const Document& doc, std::string_view keyPath);
void AddKey(Document& doc, std::string_view keyPath);
// The value as the registry editor would import it: the last line of that name
// in the last section of that key wins.
std::optional<Value> Find(const Document& doc, std::string_view keyPath, std::string_view name);
// Rewrites the line Find reads (left as it is when it already holds the
// number), or adds one to the key's last section, adding the key if needed.
void SetDword(Document& doc, std::string_view keyPath, std::string_view name, DWORD dwValue);

// The number of a REG_DWORD value of four bytes, else none.
std::optional<DWORD> AsDword(const std::optional<Value>& value);

// What the queries of one key need, read from a file handed over in pieces and
// not kept: whether the key exists, and its values as Find reads them. A file
// of any size up to kMaxSize costs no more memory than its pieces and the
// key's own values. It reads a file as Parse does, and refuses the same ones.
class KeyScan {
public:
    explicit KeyScan(std::string_view keyPath);
    ~KeyScan();
    KeyScan(const KeyScan&) = delete;
    KeyScan& operator=(const KeyScan&) = delete;
    // The next bytes of the file; false once they show it is no store.
    bool Feed(std::string_view bytes);
    // After the last bytes; false when the file is no store.
    bool Finish();
    // Why the file is no store.
    const std::string& Why() const;
    bool HasKey() const;
    std::optional<Value> Find(std::string_view name) const;
    // Every value of the key, as Find reads each.
    const std::vector<std::pair<std::string, Value>>& Values() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};

} // namespace zplat::regfmt
