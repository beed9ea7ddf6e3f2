/*
 * Returns Qt's system locale list of interface languages, most preferred first.
 */
#include "platform/qt/LocaleLanguages.h"

#include <QLocale>

QStringList LocaleLanguages::preferredLanguages() {
    return QLocale::system().uiLanguages();
}
