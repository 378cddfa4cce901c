// The player's language: which translation of the game's texts, if any, the
// platform shows them in, and the texts in it.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace zplat {

// The translation for a list of the desktop's languages in their order of
// preference, as QLocale::uiLanguages() gives them ("en-GB", "zh-CN", "de"):
// the first entry that is Chinese gives the game's own texts (an empty
// answer), the first that has a translation gives it ("en" for "en-GB" where
// there is no British one); where no entry is either, English. A list of only
// the C locale (C, C.UTF-8, POSIX, or nothing) gives the game's own texts.
QString TranslationFor(const QStringList& uiLanguages);

// Chooses the translation for the desktop's languages and installs it in the
// application; once, before the first text is shown. Answers the language
// chosen ("en"), or an empty string for the game's own texts.
QString ChoosePlayerLanguage();

// The language the texts are shown in: empty for the game's own texts.
QString PlayerLanguage();

// A text the game marked with ZTEXT, in the player's language. A text with no
// translation, a number say, is shown as it is.
QString TextOf(const char* pszText);
QString TextOf(const char* pszText, int nCount);
inline QString TextOf(const std::string& sText) {
    return TextOf(sText.data(), static_cast<int>(sText.size()));
}

} // namespace zplat
