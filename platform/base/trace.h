// Developer diagnostics: traces and assertions that name the source file and line.
// Traces go to stderr in debug builds; the player never sees them. Tests can
// capture them with TraceCapture.
#pragma once

#include <string>
#include <vector>

namespace zplat {

[[gnu::format(printf, 3, 4)]] void Trace(const char* file, int line, const char* fmt, ...);
void AssertFailed(const char* file, int line, const char* expr);
[[noreturn]] void FatalAssertFailed(const char* file, int line, const char* expr);

// While alive, collects every trace line (the formatted text, without file and
// line) in the order written. Captures nest; the innermost one receives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }
    // Lines that contain the given text.
    int Count(const std::string& text) const;

    void Add(const std::string& line) { m_lines.push_back(line); }

private:
    std::vector<std::string> m_lines;
    TraceCapture* m_pOuter;
};

} // namespace zplat

#define TRACE(...) ::zplat::Trace(__FILE__, __LINE__, __VA_ARGS__)
// A failed ASSERT traces and the code goes on; a failed ASSERT_FATAL aborts.
#define ASSERT(expr) ((expr) ? (void)0 : ::zplat::AssertFailed(__FILE__, __LINE__, #expr))
#define ASSERT_FATAL(expr)                                                                         \
    ((expr) ? (void)0 : ::zplat::FatalAssertFailed(__FILE__, __LINE__, #expr))
