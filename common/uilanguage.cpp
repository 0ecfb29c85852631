#include "uilanguage.h"

#include "daynumber.h"
#include "formtexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSqlDatabase>
#include <QTranslator>

namespace {

QString &present()
{
    static QString language = QStringLiteral("ENGLISH");
    return language;
}

// Qt's own texts, installed while the language is German. Lives as long as the application.
QTranslator *qtTranslator()
{
    static QTranslator *translator = nullptr;
    if (!translator && QCoreApplication::instance())
        translator = new QTranslator(QCoreApplication::instance());
    return translator;
}

} // namespace

namespace UiLanguage {

void apply(const QString &language)
{
    present() = language.toUpper();
    DayNumber::setLanguage(present());
    QTranslator *translator = qtTranslator();
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    if (isGerman()) {
        // Without Debian's qt6-translations-l10n Qt's dialogs simply stay English.
        if (translator->load(QStringLiteral("qtbase_de"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(translator);
    }
}

QString current()
{
    return present();
}

bool isGerman()
{
    return present() == QLatin1String("GERMAN");
}

QString text(const QString &key)
{
    return GetMessageText(QSqlDatabase(), present(), key);
}

} // namespace UiLanguage
