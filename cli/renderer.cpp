/*
 * Finds the renderer module, loads it once and uses it. moduleCandidates lists the paths to try.
 * rendererTable opens the first that exists, checks its entry point and ABI version, and caches
 * its table. RenderWithModule looks up a renderer by name, asks it for the picture of the analysis
 * state, and copies the bytes out before handing them back to the module's release function.
 */
#include "cli/renderer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "formats/renderer_abi.h"

#ifndef MARQUELIN_INSTALL_LIBDIR
#define MARQUELIN_INSTALL_LIBDIR "lib"
#endif

namespace marquelin::cli {

const char* const kRendererModule = "marquelin-renderer.so";

namespace {

namespace fs = std::filesystem;

// Where the module may be: beside the program as built, then the installed
// library folder relative to the program's own prefix (or as configured, when absolute).
std::vector<fs::path> moduleCandidates() {
  std::vector<fs::path> candidates;
  std::error_code error;
  // Reading the link /proc/self/exe gives the program's own path on Linux; when that fails, only
  // an absolute library folder is tried.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  const fs::path libdir = MARQUELIN_INSTALL_LIBDIR;
  if (!error) {
    const fs::path dir = program.parent_path();
    candidates.push_back(dir / kRendererModule);
    // For /opt/m/bin/marquelin-fit and the default "lib", this gives
    // /opt/m/lib/marquelin/marquelin-renderer.so.
    if (libdir.is_relative()) candidates.push_back(dir.parent_path() / libdir / "marquelin" / kRendererModule);
  }
  if (libdir.is_absolute()) candidates.push_back(libdir / "marquelin" / kRendererModule);
  return candidates;
}

// The loaded module's table, loaded once per process; stays loaded until exit
// because Qt's objects live in it.
const MarquelinRendererTable& rendererTable(const std::string& outPath) {
  static const MarquelinRendererTable* table = nullptr;
  // Only a successful load sets the cache, so a failed search is repeated on the next call.
  if (table) return *table;
  const std::vector<fs::path> candidates = moduleCandidates();
  std::string searched;
  for (const fs::path& candidate : candidates) {
    // The searched folders are kept for the message when no candidate exists.
    searched += (searched.empty() ? "" : ", ") + candidate.parent_path().string();
    std::error_code error;
    if (!fs::exists(candidate, error)) continue;
    // The first existing candidate decides: if it fails to load or to pass the checks, an error is
    // thrown rather than the next candidate tried. RTLD_NOW makes unresolved symbols fail here
    // instead of during drawing.
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = dlerror();
      throw MarquelinError(outPath + ": the renderer module cannot be loaded: " + (why ? why : candidate.string()));
    }
    auto entry = reinterpret_cast<MarquelinRendererTableFunction>(dlsym(module, MARQUELIN_RENDERER_TABLE_SYMBOL));
    const MarquelinRendererTable* found = entry ? entry() : nullptr;
    if (!found) throw MarquelinError(outPath + ": " + candidate.string() + " is not a renderer module of marquelin-fit");
    if (found->abi_version != MARQUELIN_RENDERER_ABI_VERSION)
      throw MarquelinError(outPath + ": the renderer module " + candidate.string() +
                           " belongs to another version of marquelin-fit");
    table = found;
    return *table;
  }
  throw MarquelinError(outPath + ": PNG needs the renderer module " + kRendererModule + ", which is not in " +
                       searched + " (SVG plots need no module)");
}

}  // namespace

std::string RenderWithModule(const std::string& rendererName, const TAnalysisState& state, const std::string& outPath,
                             const std::string& options) {
  const MarquelinRendererTable& table = rendererTable(outPath);
  for (uint32_t i = 0; i < table.renderer_count; ++i) {
    const MarquelinRenderer& renderer = table.renderers[i];
    if (rendererName != renderer.name) continue;
    const MarquelinRenderRequest request{&state, sizeof state, options.c_str()};
    MarquelinRenderResult result{};
    if (renderer.render(&request, &result) != 0) throw MarquelinError(outPath + ": " + result.error);
    // The module's own release function frees its bytes once they are copied, also if the copy
    // throws.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> bytes(result.bytes, table.release);
    return std::string(reinterpret_cast<const char*>(bytes.get()), result.size);
  }
  // Reached when no renderer in the table has the requested name.
  throw MarquelinError(outPath + ": the renderer module has no renderer '" + rendererName + "'");
}

}  // namespace marquelin::cli
