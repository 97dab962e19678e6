#include "model/analysis_state.h"

namespace marquelin {

TAnalysisState Analysis;

}  // namespace marquelin
