#include "platform/registry/format.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace zplat::regfmt {

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kRegedit5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16 = "\xFF\xFE";

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits.
std::optional<DWORD> ParseHex32(std::string_view s) {
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    DWORD v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<DWORD>(d);
    }
    return v;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::string& out, char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
}

// Text the game adds, in the document's encoding. Only the game's own names and
// numbers are ever encoded, but any UTF-8 goes through whole.
std::string Encode(const Document& doc, std::string_view utf8) {
    if (doc.encoding != Encoding::Utf16Le)
        return std::string(utf8);
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        size_t n = 1;
        if (b >= 0xF0 && i + 3 < utf8.size()) {
            c = ((b & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
                (utf8[i + 3] & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < utf8.size()) {
            c = ((b & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < utf8.size()) {
            c = ((b & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            n = 2;
        }
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            AppendUtf16(out, static_cast<char16_t>(0xD800 + (c >> 10)));
            AppendUtf16(out, static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            AppendUtf16(out, static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string LineEnd(const Document& doc) {
    return Encode(doc, doc.bCrLf ? "\r\n" : "\n");
}

// The bytes of a raw line's end, and whether it is CR LF.
size_t EndLength(const Document& doc, std::string_view raw, bool* pbCrLf = nullptr) {
    const bool bWide = doc.encoding == Encoding::Utf16Le;
    const std::string_view lf = bWide ? std::string_view("\n\0", 2) : "\n";
    const std::string_view cr = bWide ? std::string_view("\r\0", 2) : "\r";
    size_t n = 0;
    if (raw.ends_with(lf)) {
        n = lf.size();
        if (raw.substr(0, raw.size() - n).ends_with(cr))
            n += cr.size();
    }
    if (pbCrLf)
        *pbCrLf = n > lf.size();
    return n;
}

// A raw line's text without its end, as UTF-8: a view of the line itself, or
// of buf when it had to be decoded; false when it holds a NUL.
bool DecodeView(const Document& doc, std::string_view raw, std::string& buf,
                std::string_view& text);

// A raw line's text without its end, as UTF-8; false when it holds a NUL.
bool Decode(const Document& doc, std::string_view raw, std::string& text) {
    raw.remove_suffix(EndLength(doc, raw));
    text.clear();
    if (doc.encoding != Encoding::Utf16Le) {
        if (raw.find('\0') != std::string_view::npos)
            return false;
        text.assign(raw);
        return true;
    }
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        char32_t u =
            static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
        if (u == 0)
            return false;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < raw.size()) {
            const char32_t lo = static_cast<unsigned char>(raw[i + 2]) |
                                (static_cast<unsigned char>(raw[i + 3]) << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                u = 0xFFFD;
            }
        } else if (u >= 0xD800 && u < 0xE000) {
            // A lone surrogate: the line is kept as it is, only its reading differs.
            u = 0xFFFD;
        }
        AppendUtf8(text, u);
    }
    return true;
}

bool DecodeView(const Document& doc, std::string_view raw, std::string& buf,
                std::string_view& text) {
    if (doc.encoding != Encoding::Utf16Le) {
        raw.remove_suffix(EndLength(doc, raw));
        if (raw.find('\0') != std::string_view::npos)
            return false;
        text = raw;
        return true;
    }
    if (!Decode(doc, raw, buf))
        return false;
    text = buf;
    return true;
}

// "name" with \" and \\ escapes, or @ for the default value; the rest after it.
bool ParseName(std::string_view& s, std::string& name) {
    name.clear();
    if (s.starts_with("@")) {
        s.remove_prefix(1);
        return true;
    }
    if (!s.starts_with("\""))
        return false;
    size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size())
            ++i;
        name += s[i];
    }
    if (i >= s.size())
        return false;
    s.remove_prefix(i + 1);
    return true;
}

// "name"=dword:0000002a, "name"="text", "name"=hex:01,02 or hex(n):..; the type
// words in any case, blanks around the equals sign. A deletion ("name"=-) is no
// value: it is kept and read past.
bool ParseValue(std::string_view line, std::string& name, Value& value) {
    if (!ParseName(line, name))
        return false;
    line = Trim(line);
    if (!line.starts_with("="))
        return false;
    std::string_view data = Trim(line.substr(1));
    value = {};
    if (StartsNoCase(data, "dword:")) {
        const std::optional<DWORD> v = ParseHex32(Trim(data.substr(6)));
        if (!v)
            return false;
        value.type = kTypeDword;
        for (int k = 0; k < 4; ++k)
            value.data.push_back(static_cast<BYTE>(*v >> (8 * k)));
        return true;
    }
    if (data.starts_with("\"")) {
        if (data.size() < 2 || data.back() != '"')
            return false;
        value.type = kTypeString;
        for (size_t k = 1; k + 1 < data.size(); ++k) {
            if (data[k] == '\\' && k + 2 < data.size())
                ++k;
            value.data.push_back(static_cast<BYTE>(data[k]));
        }
        value.data.push_back(0);
        return true;
    }
    if (StartsNoCase(data, "hex")) {
        value.type = kTypeBinary;
        data.remove_prefix(3);
        if (data.starts_with("(")) {
            const size_t close = data.find(')');
            if (close == std::string_view::npos)
                return false;
            const std::optional<DWORD> t = ParseHex32(data.substr(1, close - 1));
            if (!t)
                return false;
            value.type = *t;
            data.remove_prefix(close + 1);
        }
        if (!data.starts_with(":"))
            return false;
        data.remove_prefix(1);
        while (!data.empty()) {
            while (!data.empty() && (IsBlank(data.front()) || data.front() == ','))
                data.remove_prefix(1);
            if (data.empty())
                break;
            if (data.size() < 2 || HexDigit(data[0]) < 0 || HexDigit(data[1]) < 0)
                return false;
            value.data.push_back(static_cast<BYTE>(HexDigit(data[0]) * 16 + HexDigit(data[1])));
            data.remove_prefix(2);
        }
        return true;
    }
    return false;
}

// Reads raw lines one at a time into entries, in order; the reason when they
// are not a store. The document gives the encoding (and takes the header's line
// end); its lines need not be kept.
class Indexer {
public:
    using Emit = std::function<void(Entry&&)>;
    // With wanted, which sees every section, only the values of the sections
    // it answers true for are handed on (and only those values are read).
    using Wanted = std::function<bool(std::string_view section)>;
    Indexer(Document& doc, Emit emit, Wanted wanted = {})
        : m_doc(doc), m_emit(std::move(emit)), m_wanted(std::move(wanted)) {}

    std::string Line(std::string_view raw) {
        const size_t i = m_nLine++;
        std::string_view t;
        if (!DecodeView(m_doc, raw, m_text, t))
            return "a NUL character on line " + std::to_string(i + 1);
        t = Trim(t);
        if (m_bPending) {
            // Hex data may go on over lines that end in a backslash; a blank
            // line ends it, as the end of the file does, so a line the game
            // adds after a blank one never changes what a foreign line reads as.
            if (m_bGoesOn && !t.empty()) {
                m_bGoesOn = t.ends_with('\\');
                if (m_bWant) {
                    m_joined.pop_back();
                    m_joined += t;
                }
                ++m_pending.nCount;
                return {};
            }
            Flush();
        }
        Entry e;
        e.nFirst = i;
        if (t.empty()) {
            e.kind = Kind::Blank;
        } else if (t.starts_with(";")) {
            e.kind = Kind::Comment;
            m_bAnything = true;
        } else if (!m_bHeader) {
            if (t != kRegedit4 && t != kRegedit5)
                return "no header line";
            m_bHeader = true;
            e.kind = Kind::Header;
            EndLength(m_doc, raw, &m_doc.bCrLf);
        } else if (t.starts_with("[") && t.ends_with("]")) {
            e.kind = Kind::Section;
            m_section.assign(t.substr(1, t.size() - 2));
            if (m_wanted) {
                m_bWant = m_wanted(m_section);
                return {};
            }
            e.key = m_section;
        } else if (t.starts_with("\"") || t.starts_with("@")) {
            m_pending = std::move(e);
            m_bGoesOn = t.ends_with('\\');
            if (m_bWant) {
                m_pending.key = m_section;
                m_joined.assign(t);
            }
            m_bPending = true;
            return {};
        } else {
            e.kind = Kind::Other;
        }
        if (!m_wanted)
            m_emit(std::move(e));
        return {};
    }

    std::string Finish() {
        if (m_bPending)
            Flush();
        if (!m_bHeader && m_bAnything)
            return "no header line";
        return {};
    }

private:
    void Flush() {
        m_bPending = false;
        if (m_bWant) {
            m_pending.kind =
                ParseValue(m_joined, m_pending.name, m_pending.value) ? Kind::Value : Kind::Other;
            if (!m_wanted || m_pending.kind == Kind::Value)
                m_emit(std::move(m_pending));
        } else if (!m_wanted) {
            m_pending.kind = Kind::Other;
            m_emit(std::move(m_pending));
        }
        m_pending = {};
    }

    Document& m_doc;
    Emit m_emit;
    Wanted m_wanted;
    bool m_bWant = true;
    bool m_bGoesOn = false;
    size_t m_nLine = 0;
    bool m_bHeader = false;
    bool m_bAnything = false;
    std::string m_section;
    std::string m_text;
    bool m_bPending = false;
    Entry m_pending;
    std::string m_joined;
};

// Reads the raw lines into entries; the reason when they are not a store.
std::string Index(Document& doc) {
    doc.entries.clear();
    Indexer ix(doc, [&doc](Entry&& e) { doc.entries.push_back(std::move(e)); });
    for (const std::string& raw : doc.raw)
        if (std::string why = ix.Line(raw); !why.empty())
            return why;
    return ix.Finish();
}

bool InKey(std::string_view section, std::string_view keyPath) {
    return EqualsNoCase(section, keyPath);
}

// The entry Find reads, or -1.
int FindEntry(const Document& doc, std::string_view keyPath, std::string_view name) {
    int found = -1;
    for (size_t i = 0; i < doc.entries.size(); ++i) {
        const Entry& e = doc.entries[i];
        if (e.kind == Kind::Value && InKey(e.key, keyPath) && EqualsNoCase(e.name, name))
            found = static_cast<int>(i);
    }
    return found;
}

// Gives the last raw line its line end before another follows it.
void EndLastLine(Document& doc) {
    if (!doc.raw.empty() && EndLength(doc, doc.raw.back()) == 0)
        doc.raw.back() += LineEnd(doc);
}

void Reindex(Document& doc) {
    // Only the game's own well-formed lines were added, so the file still reads.
    const std::string why = Index(doc);
    (void)why;
}

bool HasSection(const Document& doc, std::string_view keyPath) {
    for (const Entry& e : doc.entries)
        if (e.kind == Kind::Section && InKey(e.key, keyPath))
            return true;
    return false;
}

// A section at the end, after a blank line, as the registry editor writes them.
void AddSection(Document& doc, std::string_view keyPath) {
    bool bHeader = false;
    for (const Entry& e : doc.entries)
        bHeader = bHeader || e.kind == Kind::Header;
    if (!bHeader) {
        // A new store, or one of blank lines only.
        doc.raw.insert(doc.raw.begin(), Encode(doc, kRegedit4) + LineEnd(doc));
    }
    EndLastLine(doc);
    std::string last;
    if (!doc.raw.empty() && Decode(doc, doc.raw.back(), last) && !Trim(last).empty())
        doc.raw.push_back(LineEnd(doc));
    doc.raw.push_back(Encode(doc, "[" + std::string(keyPath) + "]") + LineEnd(doc));
    Reindex(doc);
}

} // namespace

ParseResult Parse(std::string_view bytes) {
    ParseResult result;
    if (bytes.size() > kMaxSize) {
        result.why = "larger than " + std::to_string(kMaxSize / (1024 * 1024)) + " MiB";
        return result;
    }
    Document doc;
    if (bytes.starts_with(kBomUtf16)) {
        doc.encoding = Encoding::Utf16Le;
        bytes.remove_prefix(kBomUtf16.size());
        if (bytes.size() % 2) {
            result.why = "UTF-16 cut off in the middle of a character";
            return result;
        }
        size_t start = 0;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == '\n' && bytes[i + 1] == '\0') {
                doc.raw.emplace_back(bytes.substr(start, i + 2 - start));
                start = i + 2;
            }
        if (start < bytes.size())
            doc.raw.emplace_back(bytes.substr(start));
    } else {
        if (bytes.starts_with(kBomUtf8)) {
            doc.encoding = Encoding::Utf8Bom;
            bytes.remove_prefix(kBomUtf8.size());
        }
        while (!bytes.empty()) {
            const size_t n = bytes.find('\n');
            const size_t len = n == std::string_view::npos ? bytes.size() : n + 1;
            doc.raw.emplace_back(bytes.substr(0, len));
            bytes.remove_prefix(len);
        }
    }
    result.why = Index(doc);
    if (result.why.empty())
        result.doc = std::move(doc);
    return result;
}

struct KeyScan::Impl {
    std::string key;
    Document doc; // the encoding and the line end only: no line is kept
    bool bStarted = false;
    size_t nFed = 0;
    size_t nBom = 0;
    std::string partial;
    size_t nScanned = 0; // of partial, searched for a line end
    std::string why;
    bool bHasKey = false;
    std::vector<std::pair<std::string, Value>> values;
    std::unique_ptr<Indexer> ix;

    explicit Impl(std::string_view keyPath) : key(keyPath) {}

    bool Section(std::string_view section) {
        const bool bIn = InKey(section, key);
        if (bIn || (section.size() > key.size() + 1 && section[key.size()] == '\\' &&
                    StartsNoCase(section, key)))
            bHasKey = true;
        return bIn;
    }

    void Take(Entry&& e) {
        if (e.kind == Kind::Value && InKey(e.key, key)) {
            for (auto& [name, value] : values)
                if (EqualsNoCase(name, e.name)) {
                    value = std::move(e.value);
                    return;
                }
            values.emplace_back(std::move(e.name), std::move(e.value));
        }
    }

    bool Start(bool bLast) {
        // The byte order mark decides the encoding, as in Parse.
        if (partial.size() < kBomUtf8.size() && !bLast &&
            (kBomUtf8.starts_with(partial) || kBomUtf16.starts_with(partial)))
            return false;
        if (partial.starts_with(kBomUtf16)) {
            doc.encoding = Encoding::Utf16Le;
            nBom = kBomUtf16.size();
        } else if (partial.starts_with(kBomUtf8)) {
            doc.encoding = Encoding::Utf8Bom;
            nBom = kBomUtf8.size();
        }
        partial.erase(0, nBom);
        ix = std::make_unique<Indexer>(
            doc, [this](Entry&& e) { Take(std::move(e)); },
            [this](std::string_view section) { return Section(section); });
        bStarted = true;
        return true;
    }

    bool Lines() {
        const bool bWide = doc.encoding == Encoding::Utf16Le;
        size_t start = 0;
        size_t i = nScanned;
        for (;;) {
            size_t end = std::string::npos;
            if (bWide) {
                for (; i + 1 < partial.size(); i += 2)
                    if (partial[i] == '\n' && partial[i + 1] == '\0') {
                        end = i + 2;
                        break;
                    }
            } else {
                const size_t n = partial.find('\n', i);
                if (n != std::string::npos)
                    end = n + 1;
            }
            if (end == std::string::npos)
                break;
            why = ix->Line(std::string_view(partial).substr(start, end - start));
            if (!why.empty())
                return false;
            start = i = end;
        }
        partial.erase(0, start);
        nScanned = partial.size() - (bWide ? partial.size() % 2 : 0);
        return true;
    }
};

KeyScan::KeyScan(std::string_view keyPath) : m_p(std::make_unique<Impl>(keyPath)) {}
KeyScan::~KeyScan() = default;

bool KeyScan::Feed(std::string_view bytes) {
    if (!m_p->why.empty())
        return false;
    m_p->nFed += bytes.size();
    if (m_p->nFed > kMaxSize) {
        m_p->why = "larger than " + std::to_string(kMaxSize / (1024 * 1024)) + " MiB";
        return false;
    }
    m_p->partial.append(bytes);
    if (!m_p->bStarted && !m_p->Start(false))
        return true;
    return m_p->Lines();
}

bool KeyScan::Finish() {
    if (!m_p->why.empty())
        return false;
    if (!m_p->bStarted)
        m_p->Start(true);
    if (m_p->doc.encoding == Encoding::Utf16Le && (m_p->nFed - m_p->nBom) % 2) {
        m_p->why = "UTF-16 cut off in the middle of a character";
        return false;
    }
    if (!m_p->Lines())
        return false;
    if (!m_p->partial.empty())
        m_p->why = m_p->ix->Line(m_p->partial);
    if (m_p->why.empty())
        m_p->why = m_p->ix->Finish();
    return m_p->why.empty();
}

const std::string& KeyScan::Why() const {
    return m_p->why;
}

bool KeyScan::HasKey() const {
    return m_p->bHasKey;
}

std::optional<Value> KeyScan::Find(std::string_view name) const {
    for (const auto& [n, value] : m_p->values)
        if (EqualsNoCase(n, name))
            return value;
    return std::nullopt;
}

const std::vector<std::pair<std::string, Value>>& KeyScan::Values() const {
    return m_p->values;
}

std::string Format(const Document& doc) {
    std::string out;
    if (doc.encoding == Encoding::Utf8Bom)
        out = kBomUtf8;
    else if (doc.encoding == Encoding::Utf16Le)
        out = kBomUtf16;
    for (const std::string& line : doc.raw)
        out += line;
    return out;
}

bool HasKey(const Document& doc, std::string_view keyPath) {
    const std::string prefix = std::string(keyPath) + "\\";
    for (const Entry& e : doc.entries)
        if (e.kind == Kind::Section && (InKey(e.key, keyPath) || (e.key.size() > prefix.size() &&
                                                                  StartsNoCase(e.key, prefix))))
            return true;
    return false;
}

void AddKey(Document& doc, std::string_view keyPath) {
    if (!HasKey(doc, keyPath))
        AddSection(doc, keyPath);
}

std::optional<Value> Find(const Document& doc, std::string_view keyPath, std::string_view name) {
    const int i = FindEntry(doc, keyPath, name);
    if (i < 0)
        return std::nullopt;
    return doc.entries[static_cast<size_t>(i)].value;
}

std::optional<DWORD> AsDword(const std::optional<Value>& value) {
    if (!value || value->type != kTypeDword || value->data.size() != 4)
        return std::nullopt;
    const std::vector<BYTE>& d = value->data;
    return static_cast<DWORD>(d[0]) | (static_cast<DWORD>(d[1]) << 8) |
           (static_cast<DWORD>(d[2]) << 16) | (static_cast<DWORD>(d[3]) << 24);
}

void SetDword(Document& doc, std::string_view keyPath, std::string_view name, DWORD dwValue) {
    std::string line = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            line += '\\';
        line += c;
    }
    char number[24];
    std::snprintf(number, sizeof number, "\"=dword:%08x", static_cast<unsigned>(dwValue));
    line += number;

    const int found = FindEntry(doc, keyPath, name);
    if (found >= 0) {
        const Entry& e = doc.entries[static_cast<size_t>(found)];
        if (e.nCount == 1 && AsDword(e.value) == dwValue)
            return;
        // One line in place of the old one (or of its continued lines), with
        // the line end the last of them had.
        const std::string& last = doc.raw[e.nFirst + e.nCount - 1];
        const std::string end = last.substr(last.size() - EndLength(doc, last));
        const auto first = doc.raw.begin() + static_cast<long>(e.nFirst);
        doc.raw.erase(first, first + static_cast<long>(e.nCount));
        doc.raw.insert(doc.raw.begin() + static_cast<long>(e.nFirst), Encode(doc, line) + end);
        Reindex(doc);
        return;
    }
    if (!HasSection(doc, keyPath))
        AddSection(doc, keyPath);
    // After the last line that is not blank in the key's last section.
    size_t after = 0;
    bool bIn = false;
    for (const Entry& e : doc.entries) {
        if (e.kind == Kind::Section) {
            bIn = InKey(e.key, keyPath);
            if (bIn)
                after = e.nFirst + e.nCount;
        } else if (bIn && e.kind != Kind::Blank) {
            after = e.nFirst + e.nCount;
        }
    }
    if (after == doc.raw.size())
        EndLastLine(doc);
    else if (after > 0 && EndLength(doc, doc.raw[after - 1]) == 0)
        doc.raw[after - 1] += LineEnd(doc);
    std::string before;
    if (after > 0 && Decode(doc, doc.raw[after - 1], before) && Trim(before).ends_with('\\')) {
        // A foreign line that goes on would take the new one in: a blank line ends it.
        doc.raw.insert(doc.raw.begin() + static_cast<long>(after), LineEnd(doc));
        ++after;
    }
    doc.raw.insert(doc.raw.begin() + static_cast<long>(after), Encode(doc, line) + LineEnd(doc));
    Reindex(doc);
}

} // namespace zplat::regfmt
