// A test of marquelin-fit run as a user would, in a fresh folder of its own:
// Run keeps the program's standard output and error in out and err, Path names
// a file in the folder and Example one of the shipped example data files. The
// including test target defines MARQUELIN_FIT and MARQUELIN_SOURCE_DIR.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"
#include "test_files.h"

namespace marquelin::testing {

class CliRunTest : public ::testing::Test {
protected:
  explicit CliRunTest(const std::string& folder) : dir_(folder) {}

  // Runs marquelin-fit with args; returns its exit status and keeps its output.
  int Run(const std::vector<std::string>& args) {
    const auto result = RunProgram(MARQUELIN_FIT, args, Path("out"), Path("err"));
    out = result.out;
    err = result.err;
    return result.status;
  }
  std::string Path(const std::string& name) const { return dir_.file(name); }
  static std::string Example(const std::string& name) {
    return std::string(MARQUELIN_SOURCE_DIR) + "/data/examples/" + name;
  }

  std::string out, err;

private:
  TempDir dir_;
};

}  // namespace marquelin::testing
