// Where the study window's answers from a person come from: the files to
// open, the names to save under, the figures' folder and size, and the
// messages. The program uses Qt's dialogs; tests install scripted answers.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "formats/figure_scene.h"

class QWidget;

namespace marquelin::study {

struct FigureExport {
  FigureLayout layout;
  int dpi = 300;
  QString format = QStringLiteral("pdf");  // of the files of every group
};

class StudyDialogs {
public:
  virtual ~StudyDialogs() = default;
  virtual QStringList openFiles(QWidget* parent) = 0;
  // A file name to save under; empty when cancelled. filter as Qt's file dialogs take it.
  virtual QString saveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter) = 0;
  virtual QString folder(QWidget* parent, const QString& title) = 0;
  // The figure's size and panels; nullopt when cancelled.
  virtual std::optional<FigureExport> figureExport(QWidget* parent, const FigureExport& last, bool withFormat) = 0;
  virtual void error(QWidget* parent, const QString& text) = 0;
};

// The dialogs in force: Qt's unless a test installed others (not owned; nullptr restores Qt's).
StudyDialogs& Dialogs();
void SetDialogs(StudyDialogs* dialogs);

}  // namespace marquelin::study
