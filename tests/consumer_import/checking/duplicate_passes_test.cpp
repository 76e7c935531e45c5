/*
 * Drives the consumer code pass, the badge pass and the branch badge lookup with plain key
 * columns, without a window, database or server. The columns stand in the order the pass walks,
 * since a pass compares neighbours and does not sort. A recording sink turns the requests of a
 * pass into lines of text, and the tests compare these lines, whole or reduced to the duplicate
 * findings. The run counter and the client list go in by reference and are read back after the
 * call.
 */
#include "consumer_import/checking/duplicate_passes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlib/text_routines.hpp"

namespace ci::import {
namespace {

// Records what a pass asks for, one line per request, so a case reads as the walk it describes.
class RecordingSink : public DuplicatePassSink {
 public:
  std::vector<std::string> steps;
  void checkRow(std::size_t pos) override { steps.push_back("check " + std::to_string(pos)); }
  void logRow(std::size_t pos, std::string_view key) override {
    steps.push_back("log " + std::to_string(pos) + " " + std::string(key));
  }
  void raiseFlags() override { steps.push_back("flags"); }
  void markInvalid(std::size_t pos) override { steps.push_back("mark " + std::to_string(pos)); }
  void checkBranchBadge(std::size_t pos) override {
    steps.push_back("branch " + std::to_string(pos));
  }
};

KeyColumn column(const std::vector<std::string>& keys) {
  KeyColumn c;
  for (const auto& k : keys) c.push_back(k);
  return c;
}

// Only the duplicate findings, without the per-row checks.
std::vector<std::string> findings(const std::vector<std::string>& steps) {
  std::vector<std::string> out;
  // rfind with position 0 matches at the start alone, so it works as a "starts with" test and
  // drops the check and branch lines.
  for (const auto& s : steps)
    if (s.rfind("check", 0) != 0 && s.rfind("branch", 0) != 0) out.push_back(s);
  return out;
}

// clients and consumers are parallel: index i of both describes row i, so they must have equal
// length.
struct ConsumerCase {
  const char* name;
  std::vector<std::string> clients, consumers;  // in the pass's order
  std::vector<std::string> expected;            // findings in order
};

class ConsumerCodePass : public testing::TestWithParam<ConsumerCase> {};

TEST_P(ConsumerCodePass, reportsRepeatsOfTheRowBefore) {
  const ConsumerCase& c = GetParam();
  RecordingSink sink;
  // Starts at a value no caller would pass on purpose, so the cases hold only if the pass sets the
  // counter itself before the first comparison.
  int itcont = 7;
  std::string list;
  consumerCodePass(column(c.clients), column(c.consumers), true, itcont, list, sink);
  EXPECT_EQ(findings(sink.steps), c.expected);
}

// The second row of a group triggers the log of the row before it, the flags, then its own log and
// mark; a third adds just its log and mark. The first member gets no mark step. A new group starts
// over, so B raises the flags again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsumerCodePass,
    testing::Values(ConsumerCase{"threeRowsOneKey",
                                 {"1", "1", "1"},
                                 {"A", "A", "A"},
                                 {"log 0 Cod_Duplicado", "flags", "log 1 Cod_Duplicado", "mark 1",
                                  "log 2 Cod_Duplicado", "mark 2"}},
                    ConsumerCase{"twoRunsEachLogTheirFirstMember",
                                 {"1", "1", "1", "1"},
                                 {"A", "A", "B", "B"},
                                 {"log 0 Cod_Duplicado", "flags", "log 1 Cod_Duplicado", "mark 1",
                                  "log 2 Cod_Duplicado", "flags", "log 3 Cod_Duplicado", "mark 3"}},
                    ConsumerCase{"sameCodeUnderTwoClients", {"1", "2"}, {"A", "A"}, {}},
                    ConsumerCase{"codesDifferingInCaseOnly", {"1", "1", "1"}, {"a", "A", "a"}, {}},
                    ConsumerCase{"clientsDifferingInCaseOnly", {"c", "C"}, {"A", "A"}, {}},
                    ConsumerCase{"singleRow", {"1"}, {"A"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 1 is checked before row 0 is logged, because a repeat is known only on reaching its second
// member. The counter ends at 2, the length of the group.
TEST(ConsumerCodePassOrder, checksEachRowBeforeItsDuplicateFindings) {
  RecordingSink sink;
  int itcont = 1;
  std::string list;
  consumerCodePass(column({"1", "1"}), column({"A", "A"}), true, itcont, list, sink);
  EXPECT_EQ(sink.steps, (std::vector<std::string>{"check 0", "check 1", "log 0 Cod_Duplicado",
                                                  "flags", "log 1 Cod_Duplicado", "mark 1"}));
  EXPECT_EQ(itcont, 2);
}

// The pass starts the list afresh, so "stale_" must be gone and not be extended.
TEST(ClientListOfTheFile, listsEachClientOnceInTheOrderMet) {
  RecordingSink sink;
  int itcont = 1;
  std::string list = "stale_";
  consumerCodePass(column({"12", "12", "2", "3", "2"}), column({"A", "B", "A", "A", "B"}), true,
                   itcont, list, sink);
  // "2" is listed although "12_" contains it; met again after "3" it is not listed twice.
  EXPECT_EQ(list, "12_2_3_");
}

// With the flag false, the second client is still walked but not listed.
TEST(ClientListOfTheFile, holdsOnlyTheFirstClientWhenTheUserInformsIt) {
  RecordingSink sink;
  int itcont = 1;
  std::string list;
  consumerCodePass(column({"12", "2"}), column({"A", "A"}), false, itcont, list, sink);
  EXPECT_EQ(list, "12_");
}

struct BadgeCase {
  const char* name;
  std::vector<std::string> badges;  // in the badge order
  std::vector<std::string> expected;
};

class BadgePass : public testing::TestWithParam<BadgeCase> {};

TEST_P(BadgePass, reportsRepeatedBadgesButNeverEmptyOnes) {
  const BadgeCase& c = GetParam();
  std::vector<bool> empty;
  // The pass takes emptiness from the caller instead of working it out. EmptyString counts blanks
  // as empty, which is why two equal "  " badges make no pair.
  for (const auto& b : c.badges) empty.push_back(hostlib::EmptyString(b));
  RecordingSink sink;
  int itcont = 1;
  badgePass(column(c.badges), empty, itcont, sink);
  EXPECT_EQ(findings(sink.steps), c.expected);
  std::size_t branchChecks = 0;
  // Adds the result of the comparison, 1 for a branch line and 0 for others.
  for (const auto& s : sink.steps) branchChecks += s.rfind("branch", 0) == 0;
  EXPECT_EQ(branchChecks, c.badges.size()) << "every row, empty badge or not";
}

// In the second case the empty rows hold positions 0 and 1, so the pair is logged as 2 and 3:
// positions count the skipped rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadgePass,
    testing::Values(BadgeCase{"emptyBadgesAreNotCompared", {"", "", "  ", "  "}, {}},
                    BadgeCase{
                        "repeatAfterEmptyRowsIsStillAPair",
                        {"", "", "7", "7"},
                        {"log 2 Cracha_Duplicado", "flags", "log 3 Cracha_Duplicado", "mark 3"}},
                    BadgeCase{"threeOfOneBadge",
                              {"7", "7", "7"},
                              {"log 0 Cracha_Duplicado", "flags", "log 1 Cracha_Duplicado",
                               "mark 1", "log 2 Cracha_Duplicado", "mark 2"}},
                    BadgeCase{"caseCounts", {"ab", "AB"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The counter stays at the 2 reached by the pair of 7s, and the empty row ends with its branch
// check and no finding.
TEST(BadgePassCounter, emptyBadgeLeavesTheCounterAsItWas) {
  RecordingSink sink;
  int itcont = 1;
  badgePass(column({"7", "7", ""}), {false, false, true}, itcont, sink);
  EXPECT_EQ(itcont, 2);
  EXPECT_EQ(sink.steps.back(), "branch 2");
}

TEST(BranchBadgesTest, aConflictIsAnotherClientOrAnotherConsumer) {
  BranchBadges b;
  b.add("100", "1", "A");
  EXPECT_FALSE(b.heldByOther("100", "1", "A")) << "the consumer itself";
  EXPECT_TRUE(b.heldByOther("100", "2", "A"));
  EXPECT_TRUE(b.heldByOther("100", "1", "B"));
  EXPECT_TRUE(b.heldByOther("100", "1", "a")) << "exact comparison";
  EXPECT_FALSE(b.heldByOther("101", "2", "A"));
  // Adds a second holder beside the first instead of replacing it. A was free of conflict while
  // alone; now B makes badge 100 a conflict for A.
  b.add("100", "1", "B");
  EXPECT_TRUE(b.heldByOther("100", "1", "A")) << "one other holder is enough";
}

}  // namespace
}  // namespace ci::import
