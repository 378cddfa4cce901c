// The texts the player reads. Each is written where the game defines it, in
// the game's own Chinese, and marked with ZTEXT so that the translators' tools
// (lupdate, which the build runs with ZTEXT as another spelling of
// QT_TRANSLATE_NOOP) find it. The mark changes nothing: the game keeps and
// hands on its own text, and the platform translates it into the player's
// language where it turns it into a toolkit string. Every text belongs to the
// one context "Zumpling", which the build holds the translations to.
#pragma once

#include <string>

#define ZTEXT(context, text) text

namespace zplat {

// pszFormat in the player's language, with its one %d replaced by n. A
// translation that lost its %d shows the number at its end, so that the
// number is never lost.
std::string FormatText(const char* pszFormat, int n);

} // namespace zplat
