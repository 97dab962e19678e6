// PMarquelin: the program's start. Creates the main window (whose set-up asks
// for the category count before the window shows), shows it and runs the
// message loop until it closes.
#include <QApplication>

#include "app/UMarquelin.h"
#include "app/fonts.h"
#include "app/translations.h"
#include "dialogs/UGetNCat.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  marquelin::InstallFontSubstitutes();
  marquelin::InstallQtTranslation();

  int exitCode = 0;
  {
    marquelin::TForm1 form;
    form.show();
    exitCode = application.exec();
  }
  marquelin::DestroyCategoryDialogs();
  return exitCode;
}
