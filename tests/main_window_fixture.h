// The state every main-window test starts from and leaves behind: a fresh
// analysis state, dialogs answered through a scripted seam, a temporary
// folder, and no window, dialog hook or category dialog left over.
#pragma once

#include <memory>

#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

#include "app/UMarquelin.h"
#include "widgets/ui_seams.h"
#include "dialogs/UGetNCat.h"
#include "model/analysis_state.h"
#include "scripted_seams.h"

namespace marquelin {

class MainWindowFixture : public QObject {
protected:
  // Call from the test class's init() and cleanup() slots.
  void setUpWindowTest() {
    Analysis = TAnalysisState{};
    seams_ = ScriptedSeams{};
    SetSeams(&seams_);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  void tearDownWindowTest() {
    form_.reset();
    SetSeams(nullptr);
    SetCategoryDialogHook({});
    DestroyCategoryDialogs();
    dir_.reset();
  }

  ScriptedSeams seams_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace marquelin
