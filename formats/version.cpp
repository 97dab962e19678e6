/*
 * Gives the program's version text, taken from MARQUELIN_VERSION at build time or "unknown" when
 * undefined.
 */
#include "formats/summary.h"

#ifndef MARQUELIN_VERSION
#define MARQUELIN_VERSION "unknown"
#endif

namespace marquelin {

const char* ProgramVersion() { return MARQUELIN_VERSION; }

}  // namespace marquelin
