// Collects the characters of the game's texts from its sources, for the font
// subset that carries their glyphs:
//   gen_glyphs <texts> <characters> <source>...
// reads every string literal of the sources (comments and character literals
// are skipped, escapes decoded) and writes, in UTF-8:
//   <texts>       every literal with a character outside ASCII, one line each
//                 (a line break inside a literal starts a new line), sorted
//   <characters>  every character outside ASCII of those literals, once each,
//                 in code point order, with nothing between them
// A text added to the sources later is covered at the next build. A literal
// that is not valid UTF-8 stops the build, naming its file and line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Failure {
    std::string what;
};

void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code points of a UTF-8 string, or false when it is not valid UTF-8.
bool DecodeUtf8(const std::string& s, std::vector<uint32_t>* pOut) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        pOut->push_back(cp);
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}

class Lexer {
public:
    Lexer(std::string path, std::string text) : m_path(std::move(path)), m_s(std::move(text)) {}

    // Every string literal of the source, with its line.
    std::vector<std::pair<int, std::string>> Literals() {
        std::vector<std::pair<int, std::string>> out;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (c == '/' && Peek(1) == '/') {
                while (m_i < m_s.size() && m_s[m_i] != '\n')
                    ++m_i;
            } else if (c == '/' && Peek(1) == '*') {
                m_i += 2;
                while (m_i < m_s.size() && !(m_s[m_i] == '*' && Peek(1) == '/'))
                    Step();
                m_i += 2;
            } else if (c == '"') {
                const int nLine = m_nLine;
                out.emplace_back(nLine, Quoted('"'));
            } else if (c == '\'') {
                // A digit separator (1'000) is no character literal.
                if (AfterIdentifier()) {
                    ++m_i;
                    continue;
                }
                Quoted('\'');
            } else if (c == 'R' && Peek(1) == '"' && !AfterIdentifier()) {
                const int nLine = m_nLine;
                ++m_i;
                out.emplace_back(nLine, Raw());
            } else {
                Step();
            }
        }
        return out;
    }

private:
    char Peek(size_t k) const { return m_i + k < m_s.size() ? m_s[m_i + k] : '\0'; }
    void Step() {
        if (m_s[m_i] == '\n')
            ++m_nLine;
        ++m_i;
    }
    static bool IsIdentChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    // Whether the identifier before the quote is a literal's prefix (u8'x', L'x').
    bool IsPrefixEnd() const {
        size_t b = m_i;
        while (b > 0 && IsIdentChar(m_s[b - 1]))
            --b;
        const std::string word = m_s.substr(b, m_i - b);
        return word == "u8" || word == "u" || word == "U" || word == "L";
    }
    // A raw literal's R may follow an encoding prefix (u8R"(...)"), but no
    // other identifier (BAR"..." is the identifier BAR and a plain literal).
    bool AfterIdentifier() const { return m_i > 0 && IsIdentChar(m_s[m_i - 1]) && !IsPrefixEnd(); }

    [[noreturn]] void Fail(const std::string& what) const {
        throw Failure{m_path + ":" + std::to_string(m_nLine) + ": " + what};
    }

    // A quoted literal from its opening quote, escapes decoded.
    std::string Quoted(char quote) {
        std::string out;
        ++m_i;
        while (true) {
            if (m_i >= m_s.size() || m_s[m_i] == '\n')
                Fail("a literal without its closing quote");
            const char c = m_s[m_i++];
            if (c == quote)
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size())
                Fail("an escape at the end of the file");
            const char e = m_s[m_i++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            case '\n':
                ++m_nLine; // a line continued
                break;
            case 'u':
            case 'U': {
                const int nDigits = e == 'u' ? 4 : 8;
                uint32_t cp = 0;
                for (int k = 0; k < nDigits; ++k) {
                    const char h = m_i < m_s.size() ? m_s[m_i++] : '\0';
                    const int v = (h >= '0' && h <= '9')   ? h - '0'
                                  : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                  : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                           : -1;
                    if (v < 0)
                        Fail("a \\u escape without its hex digits");
                    cp = cp * 16 + static_cast<uint32_t>(v);
                }
                PutUtf8(out, cp);
                break;
            }
            default:
                // \" \\ \' \? and the rest stand for themselves here: only
                // characters outside ASCII matter.
                out += e;
                break;
            }
        }
    }

    // A raw literal from its opening quote: R"delim( ... )delim".
    std::string Raw() {
        ++m_i;
        const size_t open = m_s.find('(', m_i);
        if (open == std::string::npos)
            Fail("a raw literal without its opening parenthesis");
        const std::string close = ")" + m_s.substr(m_i, open - m_i) + "\"";
        const size_t end = m_s.find(close, open + 1);
        if (end == std::string::npos)
            Fail("a raw literal without its end");
        std::string out = m_s.substr(open + 1, end - open - 1);
        while (m_i < end + close.size())
            Step();
        return out;
    }

    std::string m_path;
    std::string m_s;
    size_t m_i = 0;
    int m_nLine = 1;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure{path + ": cannot be read"};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw Failure{path + ": cannot be written"};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <texts> <characters> <source>...\n", argv[0]);
        return 2;
    }
    try {
        std::set<std::string> texts;
        std::set<uint32_t> chars;
        for (int a = 3; a < argc; ++a) {
            Lexer lexer(argv[a], ReadFile(argv[a]));
            for (const auto& [nLine, literal] : lexer.Literals()) {
                std::vector<uint32_t> cps;
                if (!DecodeUtf8(literal, &cps))
                    throw Failure{std::string(argv[a]) + ":" + std::to_string(nLine) +
                                  ": a string literal that is not UTF-8"};
                bool bWide = false;
                for (uint32_t cp : cps)
                    if (cp >= 0x80) {
                        chars.insert(cp);
                        bWide = true;
                    }
                if (!bWide)
                    continue;
                std::istringstream lines(literal);
                for (std::string line; std::getline(lines, line);)
                    if (!line.empty())
                        texts.insert(line);
            }
        }
        std::string sTexts, sChars;
        for (const std::string& t : texts)
            sTexts += t + "\n";
        for (uint32_t cp : chars)
            PutUtf8(sChars, cp);
        WriteFile(argv[1], sTexts);
        WriteFile(argv[2], sChars);
    } catch (const Failure& f) {
        std::fprintf(stderr, "gen_glyphs: %s\n", f.what.c_str());
        return 1;
    }
    return 0;
}
