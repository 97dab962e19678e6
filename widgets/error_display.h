// The application's default error display and the application title. Every
// event handler catches what escapes it at one place and calls
// ShowErrorDisplay, so no exception reaches Qt's event loop.
#pragma once

#include <exception>

#include <QString>

class QWidget;

namespace marquelin {

struct TAnalysisState;

// The base name of the program's own file up to its first ".", with every
// letter after the first in lower case and the first kept as it stands
// ("TOLVANE.EXE" gives "Tolvane", "marquelin" stays "marquelin").
QString ApplicationTitle();
// The same rule for any program file path.
QString ApplicationTitleFromPath(const QString& filePath);

// The box text for an error message: the message followed by "." unless it is
// empty or its last character's last byte in code page 932 sorts at or below "."
// (so a message ending in a Japanese character gets the full stop).
QString ErrorDisplayText(const QString& message);

// A modal box with the error icon and OK, captioned with the application title.
void ShowErrorDisplay(QWidget* parent, const QString& message);
// The same for a caught exception, in the windows' wording (WindowMessage);
// `fitted` is the data of the estimation run it came from, if any.
void ShowErrorDisplay(QWidget* parent, const std::exception& error, const TAnalysisState* fitted = nullptr);

}  // namespace marquelin
