#include "app/UMarquelin.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QFile>
#include <QFont>
#include <QPushButton>

#include "widgets/error_display.h"
#include "widgets/push_button.h"
#include "app/string_grid.h"
#include "widgets/ui_seams.h"
#include "widgets/window_frame.h"
#include "common/errors.h"
#include "dialogs/UGetNCat.h"
#include "formats/freq_file.h"
#include "formats/integer_text.h"
#include "model/analysis_state.h"
#include "model/estimation.h"
#include "optimizer/fp_faults.h"
#include "result/UCalcParamNCat.h"

namespace marquelin {

TForm1* Form1 = nullptr;

namespace {

constexpr int kMinStartCategories = 3;  // fewer typed at start-up are raised to this, silently
constexpr int kHeadingColWidth = 95;
constexpr int kCategoryColWidth = 105;
constexpr int kGridFontCellHeight = 16;
const QString kFileDialogTitle = QStringLiteral("ファイル名");

QFont fontOf(const char* family, int pixels) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixels);
  return font;
}

QPushButton* makeButton(QWidget* parent, const char* caption, int left, int top) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setGeometry(left, top, 75, 25);
  PressOnEnter(*button);
  return button;
}

QString categoryHeading(int category) { return QStringLiteral(" カテゴリ ") + QString::number(category); }

// The grid's column count, widths and headings for n categories.
void layOutCategoryColumns(TStringGrid& grid, int n) {
  grid.setGridCols(n + 1);
  for (int i = 1; i <= n; ++i) grid.setColWidth(i, kCategoryColWidth);
  for (int i = 1; i <= n; ++i) grid.setCells(i, 0, categoryHeading(i));
}

// The count typed at start-up; the analysis cannot fit more than 24
// categories, so a larger count is refused here rather than after the data
// have been typed.
int32_t startUpCategoryCount(const QString& text) {
  const int32_t count = IntegerTextToInt(text.toStdString());
  if (count > kMaxFittedCategories) {
    throw DataRefused(DataRefused::Reason::TooManyCategories,
                      "The category count " + std::to_string(count) + " is too large; the analysis fits at most " +
                          std::to_string(kMaxFittedCategories) + " categories",
                      {count});
  }
  return count;
}

std::string localPath(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Form1 = this;
  setWindowTitle(QStringLiteral("Tolvane"));
  setFont(fontOf("ＭＳ Ｐゴシック", 12));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  SetOuterSize(*this, QSize(605, 286));
  PlaceOnScreen(*this, QPoint(200, 107));

  StringGrid1 = new TStringGrid(this);
  StringGrid1->setGeometry(16, 16, 561, 105);
  StringGrid1->setFont(fontOf("ＭＳ ゴシック", 12));
  ExitButton = makeButton(this, "終  了", 464, 152);
  CalcButton = makeButton(this, "計  算", 320, 152);
  SaveButton = makeButton(this, "保  存", 152, 152);
  LoadButton = makeButton(this, "読  出", 40, 152);
  setTabOrder(StringGrid1, ExitButton);
  setTabOrder(ExitButton, CalcButton);
  setTabOrder(CalcButton, SaveButton);
  setTabOrder(SaveButton, LoadButton);

  connect(ExitButton, &QPushButton::clicked, this, &TForm1::ExitButtonClick);
  connect(CalcButton, &QPushButton::clicked, this, &TForm1::CalcButtonClick);
  connect(SaveButton, &QPushButton::clicked, this, &TForm1::SaveButtonClick);
  connect(LoadButton, &QPushButton::clicked, this, &TForm1::LoadButtonClick);

  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  try {
    SetExtendedPrecision();
    Analysis.CategoryCount = startUpCategoryCount(AskCategoryCount());
    if (Analysis.CategoryCount < kMinStartCategories) Analysis.CategoryCount = kMinStartCategories;
    const int n = Analysis.CategoryCount;
    StringGrid1->setGridCols(n + 1);
    StringGrid1->setGridRows(3);
    StringGrid1->setFontCellHeight(kGridFontCellHeight);
    StringGrid1->setColWidth(0, kHeadingColWidth);
    for (int i = 1; i <= n; ++i) StringGrid1->setColWidth(i, kCategoryColWidth);
    StringGrid1->setCells(0, 1, QStringLiteral("　ノイズ"));
    StringGrid1->setCells(0, 2, QStringLiteral("　シグナル"));
    for (int i = 1; i <= n; ++i) StringGrid1->setCells(i, 0, categoryHeading(i));
    StringGrid1->setRangeSelect(false);
    StringGrid1->selectCell(1, 1);
    StringGrid1->setEditing(true);
    StringGrid1->showEditor();
  } catch (const std::exception& error) {
    // The main window is not shown yet: the box stands on its own.
    ShowErrorDisplay(nullptr, error);
  }
}

void TForm1::ExitButtonClick() { close(); }

void TForm1::CalcButtonClick() {
  try {
    // Never beyond what the analysis state holds, whatever the count says.
    const int n = std::min<int>(Analysis.CategoryCount, kMaxCategories);
    for (int i = 1; i <= n; ++i) {
      if (!TryParseIntegerText(StringGrid1->cells(i, 1).toStdString(), Analysis.NFreq[i]) ||
          !TryParseIntegerText(StringGrid1->cells(i, 2).toStdString(), Analysis.SFreq[i])) {
        Seams().messageBox(this, ApplicationTitle(), QStringLiteral("Invalid Cell Value"), false);
        return;
      }
    }
    // The analysis runs once per process: data it must refuse are reported
    // here, so the user can correct them before a result window uses its run.
    CheckEstimationData(Analysis);
    auto* resultWindow = new TDispGraph(this);
    resultWindow->setWindowFlag(Qt::Window);
    resultWindow->show();
  } catch (const std::exception& error) {
    ShowErrorDisplay(this, error);
  }
}

void TForm1::SaveButtonClick() {
  try {
    SaveDialog1.Title = kFileDialogTitle;
    const std::optional<QString> name = Seams().saveFileName(this, SaveDialog1.Title, SaveDialog1.FileName);
    if (!name) return;
    SaveDialog1.FileName = *name;
    std::vector<FrequencyCells> cells;
    for (int i = 1; i <= Analysis.CategoryCount; ++i)
      cells.push_back({StringGrid1->cells(i, 1).toStdString(), StringGrid1->cells(i, 2).toStdString()});
    WriteFrequencyFile(localPath(*name), Analysis.CategoryCount, cells);
  } catch (const std::exception& error) {
    ShowErrorDisplay(this, error);
  }
}

void TForm1::LoadButtonClick() {
  try {
    OpenDialog1.Title = kFileDialogTitle;
    const std::optional<QString> name = Seams().openFileName(this, OpenDialog1.Title, OpenDialog1.FileName);
    if (!name) return;
    OpenDialog1.FileName = *name;
    {
      FrequencyFileReader reader(localPath(*name));  // closed when this block is left, also by an error
      const int32_t count = reader.readCount();
      CheckFileCategoryCount(count);
      Analysis.CategoryCount = count;
      layOutCategoryColumns(*StringGrid1, count);
      for (int i = 1; i <= count; ++i) {
        const auto [noise, signal] = reader.readCategory();
        StringGrid1->setCells(i, 1, QString::number(noise));
        StringGrid1->setCells(i, 2, QString::number(signal));
      }
    }
    // Focus given by the program, not by a click: the button shows its focus
    // frame, as after Tab, so the user sees where Enter or Space goes.
    setAttribute(Qt::WA_KeyboardFocusChange);
    CalcButton->setFocus();
  } catch (const std::exception& error) {
    ShowErrorDisplay(this, error);
  }
}

}  // namespace marquelin
