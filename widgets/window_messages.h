// The windows' own wording of what the user can cause: the core's errors
// carry a kind and its figures, and this unit puts them in the interface's
// language (Japanese), short and in the data's terms, saying what the user can
// do. The system's own texts (I/O errors, integer text) pass through as given.
#pragma once

#include <exception>

#include <QString>

namespace marquelin {

struct TAnalysisState;

// The message for an error caught in a window handler. `fitted` is the data
// of the estimation run the error came from, if it came from one: a failed
// fit is then explained by what in those data has no finite estimate.
QString WindowMessage(const std::exception& error, const TAnalysisState* fitted = nullptr);

}  // namespace marquelin
