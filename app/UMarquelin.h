// The main window Form1: the entry grid of noise and signal frequencies (one
// column per rating category) and the buttons that end the program, open a
// result window from the typed frequencies, and save or load them as a
// frequency data file. Its set-up asks for the category count before the
// window is shown. Every handler shows what fails through the error display.
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace marquelin {

class TStringGrid;

// A file dialog's settings that outlive one run of it.
struct TFileDialog {
  QString Title;
  QString FileName;  // the name last chosen, offered the next time
};

class TForm1 : public QWidget {
  Q_OBJECT
public:
  // Creates the window and runs FormCreate; the window is not shown yet.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  TStringGrid* StringGrid1;
  QPushButton* ExitButton;
  QPushButton* CalcButton;
  QPushButton* SaveButton;
  QPushButton* LoadButton;
  TFileDialog SaveDialog1;
  TFileDialog OpenDialog1;

  // The start-up set-up: extended precision, the category count, the grid.
  void FormCreate();
  void ExitButtonClick();
  // The grid into NFreq/SFreq, then a result window.
  void CalcButtonClick();
  void SaveButtonClick();
  void LoadButtonClick();
};

// The program's main window (the most recently created one).
extern TForm1* Form1;

}  // namespace marquelin
