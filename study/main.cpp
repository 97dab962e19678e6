// marquelin-study: the study window. Speaks Japanese under a Japanese locale
// (its own catalogue and Qt's, for the standard dialogs) and English
// otherwise; opens the files named on the command line.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "formats/summary.h"
#include "optimizer/fp_faults.h"
#include "study/study_window.h"

int main(int argc, char* argv[]) {
  marquelin::SetExtendedPrecision();
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("marquelin"));
  QApplication::setApplicationName(QStringLiteral("marquelin-study"));
  QApplication::setApplicationVersion(QString::fromLatin1(marquelin::ProgramVersion()));
  QApplication::setDesktopFileName(QStringLiteral("io.github.marquelin.MarquelinStudy"));

  QTranslator qt, own;
  if (QLocale::system().language() == QLocale::Japanese) {
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    if (qt.load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QApplication::installTranslator(&qt);
    if (own.load(japanese, QStringLiteral("marquelin-study"), QStringLiteral("_"), QStringLiteral(":/i18n")))
      QApplication::installTranslator(&own);
  }

  marquelin::study::StudyWindow window;
  window.show();
  const QStringList files = application.arguments().mid(1);
  if (!files.isEmpty()) window.openFiles(files);
  return application.exec();
}
