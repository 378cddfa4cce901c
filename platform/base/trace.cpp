#include "platform/base/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zplat {

namespace {
// Traces come from the user-interface thread, and from the audio thread only
// in the wave-out path, which captures nothing; a plain pointer is enough.
TraceCapture* g_pCapture = nullptr;

void Emit(const char* file, int line, const std::string& text) {
    if (g_pCapture)
        g_pCapture->Add(text);
#ifndef NDEBUG
    std::fprintf(stderr, "%s(%d): %s", file, line, text.c_str());
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
#else
    (void)file;
    (void)line;
#endif
}
} // namespace

TraceCapture::TraceCapture() : m_pOuter(g_pCapture) {
    g_pCapture = this;
}
TraceCapture::~TraceCapture() {
    g_pCapture = m_pOuter;
}

int TraceCapture::Count(const std::string& text) const {
    int n = 0;
    for (const auto& s : m_lines)
        if (s.find(text) != std::string::npos)
            ++n;
    return n;
}

void Trace(const char* file, int line, const char* fmt, ...) {
#ifdef NDEBUG
    // Nobody reads traces in a release build unless a test captures them; the
    // flood fill writes one per cell, so skip the formatting.
    if (!g_pCapture)
        return;
#endif
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Emit(file, line, buf);
}

void AssertFailed(const char* file, int line, const char* expr) {
    Emit(file, line, std::string("assertion failed: ") + expr + "\n");
}

void FatalAssertFailed(const char* file, int line, const char* expr) {
    std::fprintf(stderr, "%s(%d): fatal assertion failed: %s\n", file, line, expr);
    std::fflush(stderr);
    std::abort();
}

} // namespace zplat
