#include "widgets/error_display.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "formats/cp932.h"
#include "widgets/ui_seams.h"
#include "widgets/window_messages.h"

namespace marquelin {

QString ApplicationTitle() { return ApplicationTitleFromPath(QCoreApplication::applicationFilePath()); }

QString ApplicationTitleFromPath(const QString& filePath) {
  QString name = QFileInfo(filePath).fileName();
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString ErrorDisplayText(const QString& message) {
  if (message.isEmpty()) return message;
  // The last character as a whole code point (a surrogate pair stays together).
  qsizetype start = message.size() - 1;
  if (start > 0 && message.at(start).isLowSurrogate() && message.at(start - 1).isHighSurrogate()) --start;
  const std::optional<std::string> last = Utf8ToCp932(message.mid(start).toStdString());
  // A character code page 932 cannot hold is not ASCII, so its lead byte would
  // sort above "." as every double-byte lead byte does.
  const bool endsAtOrBelowStop = last && !last->empty() && static_cast<unsigned char>(last->front()) <= '.';
  return endsAtOrBelowStop ? message : message + u'.';
}

void ShowErrorDisplay(QWidget* parent, const QString& message) {
  Seams().messageBox(parent, ApplicationTitle(), ErrorDisplayText(message), true);
}

void ShowErrorDisplay(QWidget* parent, const std::exception& error, const TAnalysisState* fitted) {
  ShowErrorDisplay(parent, WindowMessage(error, fitted));
}

}  // namespace marquelin
