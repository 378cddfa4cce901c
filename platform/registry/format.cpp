#include "platform/registry/format.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <strings.h>

namespace zplat::regfmt {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Lower(std::string_view s) {
    std::string lower(s);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kRegedit5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF", kBomUtf16 = "\xFF\xFE";
constexpr DWORD kTypeDword = 4; // REG_DWORD

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// 1 to 8 hex digits, all of s.
std::optional<DWORD> ParseHex32(std::string_view s) {
    DWORD v = 0;
    const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.size() > 8 || err != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// UTF-16LE as UTF-8, a surrogate without its pair written as if it were a
// character: every unit comes back as it was, and a line end is one byte.
std::string FromUtf16(std::string_view b) {
    const auto unit = [&](size_t i) -> char32_t {
        return static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
    };
    std::string out;
    out.reserve(b.size() / 2);
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        char32_t c = unit(i);
        if ((c & 0xFC00) == 0xD800 && i + 3 < b.size() && (unit(i + 2) & 0xFC00) == 0xDC00) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        }
        // The bytes after the first, of 6 bits each; the first says how many.
        const int n = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        const char32_t lead[] = {0, 0xC0, 0xE0, 0xF0};
        out += static_cast<char>(lead[n] | (c >> (6 * n)));
        for (int k = n - 1; k >= 0; --k)
            out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
    }
    return out;
}

std::string ToUtf16(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t c = n == 1 ? b : (b & (0x7Fu >> n));
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
            c = (c << 6) | (utf8[i + k] & 0x3Fu);
        i += n;
        // Past the first plane: a surrogate pair.
        const bool bPair = c >= 0x10000;
        const char32_t units[2] = {bPair ? 0xD800 + ((c - 0x10000) >> 10) : c,
                                   0xDC00 + (c & 0x3FF)};
        for (int k = 0; k < (bPair ? 2 : 1); ++k) {
            out += static_cast<char>(units[k] & 0xFF);
            out += static_cast<char>((units[k] >> 8) & 0xFF);
        }
    }
    return out;
}

// The bytes of the line end that ends at nEnd: CR LF, LF, or none at the end
// of the file.
size_t EndBefore(std::string_view b, size_t nEnd) {
    b = b.substr(0, nEnd);
    return !b.ends_with('\n') ? 0 : b.ends_with("\r\n") ? 2 : 1;
}

// "name"=dword:0000002a, "name"="text", "name"=hex:01,02 or hex(n):..; the name
// in quotes with \" and \\ escapes, or @ for the default value; the type words
// in any case, blanks around the equals sign. A deletion ("name"=-) is no
// value: it is kept and read past.
bool ParseValue(std::string_view line, std::string& name, std::optional<DWORD>& dword) {
    name.clear();
    dword.reset();
    const bool bDefault = line.starts_with("@");
    size_t i = 1;
    for (; !bDefault && i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        name += line[i];
    }
    if (i >= line.size())
        return false;
    line = Trim(line.substr(bDefault ? 1 : i + 1));
    if (!line.starts_with("="))
        return false;
    std::string_view data = Trim(line.substr(1));
    // Text is no number: all there is to read of it is that it is there.
    if (data.starts_with("\""))
        return data.size() >= 2 && data.back() == '"';
    const size_t colon = data.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view word = data.substr(0, colon);
    data.remove_prefix(colon + 1);
    if (SameName(word, "dword")) {
        dword = ParseHex32(Trim(data));
        return dword.has_value();
    }
    // hex: is binary, hex(n): of the type n.
    std::optional<DWORD> type;
    if (SameName(word, "hex"))
        type = 3;
    else if (StartsNoCase(word, "hex(") && word.ends_with(')'))
        type = ParseHex32(word.substr(4, word.size() - 5));
    if (!type)
        return false;
    // Bytes of two digits with commas and blanks between them; of four, the
    // first is the lowest of the number.
    DWORD dw = 0;
    size_t nBytes = 0;
    for (size_t at = data.find_first_not_of(" \t\r,"); at != std::string_view::npos;
         at = data.find_first_not_of(" \t\r,", at + 2)) {
        const std::optional<DWORD> byte = ParseHex32(data.substr(at, 2));
        if (at + 2 > data.size() || !byte)
            return false;
        dw = (dw >> 8) | (*byte << 24);
        ++nBytes;
    }
    if (*type == kTypeDword && nBytes == 4)
        dword = dw;
    return true;
}

bool IsKeyOrSubkey(std::string_view section, std::string_view keyPath) {
    return SameName(section, keyPath) ||
           (section.size() > keyPath.size() + 1 && section[keyPath.size()] == '\\' &&
            StartsNoCase(section, keyPath));
}

} // namespace

std::string ForEach(const Document& doc, const std::function<void(const Entry&)>& each) {
    const std::string_view b = doc.bytes;
    Entry e;
    std::string section, joined;
    bool bHeader = false, bComment = false;
    // The raw line at `at`, its end included, and its text without the blanks
    // around it; false when it holds a NUL.
    std::string_view raw, t;
    const auto read = [&](size_t at) {
        raw = b.substr(at, std::min(b.find('\n', at), b.size() - 1) + 1 - at);
        t = Trim(raw);
        return raw.find('\0') == std::string_view::npos;
    };
    const auto nul = [&](size_t at) {
        const auto nLine = std::count(b.begin(), b.begin() + at, '\n') + 1;
        return "a NUL character on line " + std::to_string(nLine);
    };
    for (size_t at = 0; at < b.size(); at = e.nEnd) {
        if (!read(at))
            return nul(at);
        e.nBegin = at;
        e.nEnd = at + raw.size();
        e.kind = Kind::Other;
        if (t.empty()) {
            // A run of empty lines is one entry, read at a byte a line.
            e.kind = Kind::Blank;
            e.nEnd = std::min(b.find_first_not_of('\n', e.nEnd), b.size());
        } else if (t.starts_with(";")) {
            e.kind = Kind::Comment;
            bComment = true;
        } else if (!bHeader) {
            if (t != kRegedit4 && t != kRegedit5)
                return "no header line";
            bHeader = true;
            e.kind = Kind::Header;
        } else if (t.starts_with("[") && t.ends_with("]")) {
            e.kind = Kind::Section;
            section.assign(t.substr(1, t.size() - 2));
        } else if (t.starts_with("\"") || t.starts_with("@")) {
            // Hex data may go on over lines that end in a backslash; a blank
            // line ends it, as the end of the file does, so a line the game
            // adds after a blank one never changes what a foreign line reads as.
            joined.assign(t);
            while (joined.ends_with('\\') && e.nEnd < b.size()) {
                if (!read(e.nEnd))
                    return nul(e.nEnd);
                if (t.empty())
                    break; // read again as the blank entry it is
                joined.pop_back();
                joined += t;
                e.nEnd += raw.size();
            }
            e.kind = ParseValue(joined, e.name, e.dword) ? Kind::Value : Kind::Other;
        }
        e.key = section;
        each(e);
    }
    return bHeader || !bComment ? "" : "no header line";
}

ParseResult Parse(std::string bytes) {
    if (bytes.size() > kMaxSize)
        return {{}, "larger than " + std::to_string(kMaxSize / (1024 * 1024)) + " MiB"};
    Document doc;
    if (bytes.starts_with(kBomUtf16)) {
        if (bytes.size() % 2)
            return {{}, "UTF-16 cut off in the middle of a character"};
        doc.encoding = Encoding::Utf16Le;
        bytes = FromUtf16(std::string_view(bytes).substr(kBomUtf16.size()));
    } else if (bytes.starts_with(kBomUtf8)) {
        doc.encoding = Encoding::Utf8Bom;
        bytes.erase(0, kBomUtf8.size());
    }
    doc.bytes = std::move(bytes);
    // Lines the game adds end as the header's line does.
    std::string why = ForEach(doc, [&](const Entry& e) {
        if (e.kind == Kind::Header)
            doc.bCrLf = EndBefore(doc.bytes, e.nEnd) == 2;
    });
    return why.empty() ? ParseResult{std::move(doc), {}} : ParseResult{{}, std::move(why)};
}

std::string Format(const Document& doc) {
    if (doc.encoding == Encoding::Utf16Le)
        return std::string(kBomUtf16) + ToUtf16(doc.bytes);
    return (doc.encoding == Encoding::Utf8Bom ? std::string(kBomUtf8) : std::string()) + doc.bytes;
}

KeyValues Read(const Document& doc, std::string_view keyPath) {
    KeyValues kv;
    std::map<std::string, size_t> index; // by the name in lower case
    ForEach(doc, [&](const Entry& e) {
        kv.bHasKey = kv.bHasKey || (e.kind == Kind::Section && IsKeyOrSubkey(e.key, keyPath));
        if (e.kind != Kind::Value || !SameName(e.key, keyPath))
            return;
        const auto [it, bNew] = index.try_emplace(Lower(e.name), kv.values.size());
        if (bNew)
            kv.values.emplace_back(e.name, e.dword);
        kv.values[it->second].second = e.dword;
    });
    return kv;
}

std::optional<DWORD> Find(const Document& doc, std::string_view keyPath, std::string_view name) {
    for (const auto& [n, dword] : Read(doc, keyPath).values)
        if (SameName(n, name))
            return dword;
    return std::nullopt;
}

void SetDwords(Document& doc, std::string_view keyPath, const Numbers& values, bool bKeepLarger) {
    std::string& b = doc.bytes;
    // One pass finds the line Find reads for each name, as the span of its
    // text to write over (none when it holds the number), and where new lines
    // go: after the last line that is not blank in the key's last section.
    std::vector<std::optional<std::pair<size_t, size_t>>> found(values.size());
    bool bHeader = false, bSection = false, bLastBlank = false;
    size_t nAfter = 0;
    ForEach(doc, [&](const Entry& e) {
        bHeader = bHeader || e.kind == Kind::Header;
        bLastBlank = e.kind == Kind::Blank;
        if (e.kind == Kind::Blank || !SameName(e.key, keyPath))
            return;
        bSection = bSection || e.kind == Kind::Section;
        nAfter = e.nEnd;
        for (size_t i = 0; e.kind == Kind::Value && i < values.size(); ++i)
            if (SameName(e.name, values[i].first)) {
                const bool bHolds =
                    e.dword == values[i].second || (bKeepLarger && e.dword > values[i].second);
                found[i].emplace(e.nBegin, bHolds ? e.nBegin : e.nEnd - EndBefore(b, e.nEnd));
            }
    });
    const std::string end = doc.bCrLf ? "\r\n" : "\n";
    // The edits by where they begin: the span each writes over, and its text;
    // of a name given twice, the last decides.
    std::map<size_t, std::pair<size_t, std::string>> edits;
    std::string added;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string line = "\"";
        for (char c : values[i].first)
            line += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
        line += "\"=dword:";
        for (int nShift = 28; nShift >= 0; nShift -= 4)
            line += "0123456789abcdef"[(values[i].second >> nShift) & 0xF];
        // One line in place of the old one (or of its continued lines), before
        // the line end the last of them had; one that holds the number stays.
        const bool bStays = found[i] && found[i]->second == found[i]->first;
        if (!found[i])
            added += line + end;
        else
            edits[found[i]->first] = {found[i]->second, bStays ? "" : line};
    }
    if (!bSection) {
        // A section at the end, after a blank line, as the registry editor writes them.
        nAfter = b.size();
        added = (bLastBlank ? "" : end) + "[" + std::string(keyPath) + "]" + end + added;
    } else if (!added.empty() && Trim(std::string_view(b).substr(0, nAfter)).ends_with('\\')) {
        // A foreign line that goes on would take the new one in: a blank line ends it.
        added.insert(0, end);
    }
    if (!added.empty() && nAfter > 0 && b[nAfter - 1] != '\n')
        added.insert(0, end);
    edits[nAfter] = {nAfter, added};
    // From the last one back, so that those before keep their place.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        b.replace(it->first, it->second.first - it->first, it->second.second);
    if (!bHeader)
        b.insert(0, std::string(kRegedit4) + end);
}

} // namespace zplat::regfmt
