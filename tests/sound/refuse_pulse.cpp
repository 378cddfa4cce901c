// Preloaded into a program, makes the sound library impossible to load: dlopen
// refuses libpulse and passes everything else on.
#include <cstring>
#include <dlfcn.h>

extern "C" void* dlopen(const char* pszFile, int nFlags) {
    using Open = void* (*)(const char*, int);
    static const Open s_pfnReal = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (pszFile && std::strstr(pszFile, "libpulse"))
        return nullptr;
    return s_pfnReal(pszFile, nFlags);
}
