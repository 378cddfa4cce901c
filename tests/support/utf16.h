// Store files as the registry editor exports them: text in UTF-16LE behind its
// byte order mark.
#pragma once

#include <string>

namespace ztest {

// ASCII text (or any bytes, each taken as one character) as UTF-16LE with its
// byte order mark.
inline std::string U16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace ztest
