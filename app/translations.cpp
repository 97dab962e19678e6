/*
 * Loads Qt's Japanese catalogue and installs it into the application at most once, keeping the
 * installed translator in a function-local static.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace marquelin {

bool InstallQtTranslation() {
  // Lives as long as the application, which refers to it.
  static QTranslator* translator = nullptr;
  // A call after a success does nothing; a failure leaves translator null, so a later call tries
  // loading again.
  if (translator) return true;
  auto* loaded = new QTranslator(QCoreApplication::instance());
  if (!loaded->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(loaded)) {
    delete loaded;
    return false;
  }
  translator = loaded;
  return true;
}

}  // namespace marquelin
