/*
 * Defines each thread's analysis state, constant-initialized so no thread runs a constructor for
 * it.
 */
#include "model/analysis_state.h"

namespace marquelin {

thread_local constinit TAnalysisState Analysis;

}  // namespace marquelin
