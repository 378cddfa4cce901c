#include "platform/base/language.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>
#include <algorithm>

#include "platform/base/log.h"
#include "platform/base/startup.h"
#include "platform/base/text.h"

namespace zplat {

namespace {

// The context every marked text is in (see text.h).
constexpr const char* kContext = "Zumpling";

QString g_language;

// Where the build puts the compiled translations, one a language.
QString FileOf(const QString& sName) {
    return QStringLiteral(":/i18n/zumpling_") + sName + QStringLiteral(".qm");
}

bool IsCLocale(const QString& sEntry) {
    const QString s = sEntry.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    return s.isEmpty() || s == QLatin1String("C") || s == QLatin1String("POSIX") ||
           s == QLatin1String("en-US-POSIX");
}

} // namespace

QString TranslationFor(const QStringList& uiLanguages) {
    if (std::all_of(uiLanguages.begin(), uiLanguages.end(), IsCLocale))
        return QString();
    for (const QString& sEntry : uiLanguages) {
        if (IsCLocale(sEntry))
            continue;
        // "en-GB", "en_GB.UTF-8" and "en_GB@euro" all name English of Britain.
        QString sName = sEntry.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        sName.replace(QLatin1Char('-'), QLatin1Char('_'));
        const QString sLanguage = sName.section(QLatin1Char('_'), 0, 0).toLower();
        if (sLanguage == QLatin1String("zh"))
            return QString();
        if (QFile::exists(FileOf(sName)))
            return sName;
        if (QFile::exists(FileOf(sLanguage)))
            return sLanguage;
    }
    return QStringLiteral("en");
}

QString ChoosePlayerLanguage() {
    const QStringList languages = QLocale::system().uiLanguages();
    const QString sChosen = TranslationFor(languages);
    if (!sChosen.isEmpty()) {
        // Lives as long as the application: the texts are looked up in it
        // (mapped in place from the program's resources) until the end.
        auto* pTranslator = new QTranslator(QCoreApplication::instance());
        if (pTranslator->load(FileOf(sChosen)) &&
            QCoreApplication::installTranslator(pTranslator)) {
            g_language = sChosen;
        } else {
            qCWarning(lcText, "The %s translation of the game's texts could not be loaded",
                      qPrintable(sChosen));
            delete pTranslator;
        }
    }
    qCDebug(lcText, "The desktop's languages %s: the game's texts are shown in %s",
            qPrintable(languages.join(QLatin1Char(':'))),
            g_language.isEmpty() ? "its own Chinese" : qPrintable(g_language));
    StartupMark("the player's language chosen");
    return g_language;
}

QString PlayerLanguage() {
    return g_language;
}

QString TextOf(const char* pszText) {
    return QCoreApplication::translate(kContext, pszText);
}

QString TextOf(const char* pszText, int nCount) {
    if (nCount < 0)
        return TextOf(pszText);
    // Marked texts end where their literal ends; a piece of one is not one.
    const QByteArray text(pszText, nCount);
    return QCoreApplication::translate(kContext, text.constData());
}

std::string FormatText(const char* pszFormat, int n) {
    QString s = TextOf(pszFormat);
    const QString sNumber = QString::number(n);
    const qsizetype i = s.indexOf(QLatin1String("%d"));
    if (i < 0)
        s += sNumber;
    else
        s.replace(i, 2, sNumber);
    return s.toStdString();
}

} // namespace zplat
