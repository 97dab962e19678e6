// A summary written entry by entry has the bytes of the whole list formatted
// at once, whichever entries fix its header and whenever they come.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "formats/summary.h"
#include "formats/summary_stream.h"

using namespace marquelin;

namespace {

// A file that failed: only its name and error are set, so ok and inferred keep their defaults and
// no inference comes with it.
SummaryEntry Failed(const std::string& file) {
  SummaryEntry e;
  e.file = file;
  e.error = "file not found";
  return e;
}

// An inferred table of N categories; chosen: fitted with a chosen list, and
// metaD: one naming meta-d (whose fit failed, so its columns stay empty).
SummaryEntry Inferred(const std::string& file, int N, bool chosen = false, bool metaD = false) {
  SummaryEntry e;
  e.file = file;
  e.ok = true;
  e.inferred = true;
  e.inference.categories = N;
  e.inference.originalCategories = N;
  // Estimates run name, value, se, lower, upper, profile lower, profile upper: d_prime has a
  // value, se and bounds, c1 only a value, and the equal-variance fit is left failed.
  e.inference.unequalVariance.estimates = {{"d_prime", 1.5L, 0.25L, 1, 2, {}, {}}, {"c1", -0.5L, {}, {}, {}, {}, {}}};
  e.inference.equalVariance.error = "no fit";
  if (chosen) {
    // The chosen list holds a single copy of the unequal-variance fit, renamed uv.
    ModelInference uv = e.inference.unequalVariance;
    uv.name = "uv";
    e.inference.chosen.models = {uv};
  }
  if (metaD) {
    e.inference.chosen.metaD = MetaDFit{};
    e.inference.chosen.metaD->error = "too few trials";
  }
  return e;
}

// Feeds the entries to one stream in order and returns every byte its sink received; finish is
// called after the last add.
std::string Streamed(bool json, const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keys,
                     int categories, SummaryColumns expected) {
  std::string out;
  SummaryStream stream(json, keys, categories, expected, [&](std::string_view bytes) { out += bytes; });
  // The entry is copied on each iteration, so moving it into add leaves the caller's list
  // unchanged for the batch comparison.
  for (SummaryEntry entry : entries) stream.add(std::move(entry));
  stream.finish();
  return out;
}

struct StreamCase {
  const char* name;
  std::vector<SummaryEntry> entries;
  int categories;
  SummaryColumns expected;
};

class SummaryStreamBytes : public testing::TestWithParam<StreamCase> {};

TEST_P(SummaryStreamBytes, AreThoseOfTheWholeList) {
  const StreamCase& c = GetParam();
  const std::vector<std::string> keys = {"participant"};
  // Each case is checked four ways, CSV and JSON with and without a grouping key, against the
  // batch formatter given the whole list; the JSON formatters take no category count.
  EXPECT_EQ(Streamed(false, c.entries, keys, c.categories, c.expected), SummaryCsv(c.entries, keys, c.categories));
  EXPECT_EQ(Streamed(false, c.entries, {}, c.categories, c.expected), SummaryCsv(c.entries, {}, c.categories));
  EXPECT_EQ(Streamed(true, c.entries, keys, c.categories, c.expected), SummaryJsonArray(c.entries, keys));
  EXPECT_EQ(Streamed(true, c.entries, {}, c.categories, c.expected), SummaryJsonArray(c.entries));
}

// The cases vary where the header-fixing entry falls (first, after failed entries, never, or
// widest last) and how the given columns compare with the entries.
INSTANTIATE_TEST_SUITE_P(
    Headers, SummaryStreamBytes,
    testing::Values(
        StreamCase{"NoEntries", {}, 0, {}},
        StreamCase{"ExpectedFromTheFirst", {Inferred("a", 5), Inferred("b", 5), Failed("c")}, 5, {4, false, -1}},
        StreamCase{"FailedEntriesWaitForTheHeader", {Failed("a"), Failed("b"), Inferred("c", 6), Inferred("d", 3)}, 0,
                   {5, false, -1}},
        StreamCase{"AllFailedKeepTheNarrowHeader", {Failed("a"), Failed("b")}, 0, {7, true, 7}},
        StreamCase{"TheWidestComesLast", {Inferred("a", 3), Inferred("b", 4), Inferred("c", 9)}, 0, {8, false, -1}},
        StreamCase{"TooNarrowIsWidenedBeforeWriting", {Failed("a"), Inferred("b", 9), Inferred("c", 3)}, 0, {1, false, -1}},
        StreamCase{"ChosenAndMetaD", {Failed("a"), Inferred("b", 5, true, true), Inferred("c", 5, true, true)}, 5,
                   {4, true, 4}},
        StreamCase{"ChosenWithoutMetaD", {Inferred("a", 4, true), Failed("b")}, 4, {3, true, -1}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A stream given {4, false, -1} has written its header by the end of the first add, for a
// five-category entry; a six-category entry after that no longer fits the written header, so add
// throws.
TEST(SummaryStream, RefusesAnEntryWiderThanTheHeaderItWrote) {
  std::string out;
  SummaryStream stream(false, {}, 0, {4, false, -1}, [&](std::string_view bytes) { out += bytes; });
  stream.add(Inferred("a", 5));
  EXPECT_EQ(out.substr(0, 5), "file,");
  EXPECT_THROW(stream.add(Inferred("b", 6)), MarquelinError);
}

}  // namespace
