/*
 * Runs runRecordChecks on single records, with a fake in place of the database look-ups and a sink
 * that gathers the findings. The table of cases changes one good row and compares the finding
 * keys, in order, and the number that block the import. The tests after it look at the look-up
 * calls themselves: when they are made, with which values, and what is left when one throws.
 */
#include "consumer_import/checking/record_checks.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ci::import {
namespace {

class FakeLookups : public RecordLookups {
 public:
  // These sets are the whole registry of the fake: type 01, and cost centre CC1 for client 1 only.
  // A case gets an unknown value just by leaving them.
  std::set<std::string> types{"01"};
  std::set<std::pair<std::string, std::string>> costCentres{{"1", "CC1"}};
  double registrations = 0;
  std::vector<std::string> calls;
  bool failCostCentre = false;

  bool consumerTypeExists(std::string_view type) override {
    calls.push_back("type " + std::string(type));
    return types.count(std::string(type)) > 0;
  }
  bool costCentreExists(std::string_view client, std::string_view cc) override {
    // Values are joined with single spaces, so an empty one shows up as two spaces in a row. The
    // call is noted before the throw below.
    calls.push_back("cc " + std::string(client) + " " + std::string(cc));
    if (failCostCentre) throw std::runtime_error("database gone");
    return costCentres.count({std::string(client), std::string(cc)}) > 0;
  }
  double badgeRegistrations(std::string_view badge, std::string_view client,
                            std::string_view consumer) override {
    calls.push_back("badge " + std::string(badge) + " " + std::string(client) + " " +
                    std::string(consumer));
    return registrations;
  }
};

class Findings : public FindingSink {
 public:
  std::vector<std::string> keys;
  int blocking = 0;
  void found(const RecordFinding& f) override {
    keys.emplace_back(f.key);
    // The flag adds 0 or 1, so blocking is the number of findings that stop an import.
    blocking += f.blocksImport;
  }
};

// A row that passes every check.
CheckedRecord goodRow() {
  // In order: client, consumer, name, type, cost centre, badge, CPF and reason. Type and cost
  // centre match the fake's sets, the CPF has correct check digits, and the empty reason means no
  // client problem.
  return CheckedRecord{"1", "A", "Ana", "01", "CC1", "100", "52998224725", ""};
}

// The keys are compared as a vector, so their order counts too. Blocking can be lower than the
// number of keys, because some findings are only notes.
struct CheckCase {
  const char* name;
  void (*change)(CheckedRecord&);
  std::vector<std::string> keys;
  int blocking;
};

class RecordChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(RecordChecks, writesOneFindingPerCheckThatHolds) {
  const CheckCase& c = GetParam();
  CheckedRecord r = goodRow();
  c.change(r);
  FakeLookups lookups;
  Findings sink;
  // "VAZIO" is the text that marks a client left empty. With false the badge registrations are not
  // asked for.
  runRecordChecks(r, {"VAZIO", false}, lookups, sink);
  EXPECT_EQ(sink.keys, c.keys);
  EXPECT_EQ(sink.blocking, c.blocking);
}

// A missing value blocks, while an unknown type, an unknown cost centre or a bad CPF is only
// noted. A case that changes the client often gets CdCCusClie1 as well, since the fake knows CC1
// only under client 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordChecks,
    testing::Values(
        CheckCase{"clean", [](CheckedRecord&) {}, {}, 0},
        CheckCase{"emptyClientMarker",
                  [](CheckedRecord& r) { r.client = "VAZIO"; },
                  {"CdCliNull", "CdCCusClie1"},
                  1},
        CheckCase{"markerWinsOverReason",
                  [](CheckedRecord& r) {
                    // Both the marker and the reason point to a client problem, but only CdCliNull
                    // is expected, so a record gets one client finding. The empty cost centre adds
                    // the second blocking one.
                    r.client = "VAZIO";
                    r.reason = "NAO_ENC";
                    r.costCentre = "";
                  },
                  {"CdCliNull", "CdCCusClie"},
                  2},
        CheckCase{"clientNotFound",
                  [](CheckedRecord& r) {
                    // The client finding comes from the reason, not from this code: client "2"
                    // further down is also unknown to the fake, yet without a reason it gives only
                    // the cost centre note.
                    r.client = "9";
                    r.reason = "NAO_ENC";
                  },
                  {"CdCliNaoEncontrado", "CdCCusClie1"},
                  1},
        CheckCase{"clientNotOfBranch",
                  [](CheckedRecord& r) { r.reason = "CLI_FIL"; },
                  {"CliNaoAssociado"},
                  1},
        CheckCase{"reasonCaseCounts", [](CheckedRecord& r) { r.reason = "nao_enc"; }, {}, 0},
        CheckCase{"noConsumerCode", [](CheckedRecord& r) { r.consumer = " "; }, {"CdConsNull"}, 1},
        CheckCase{"noName", [](CheckedRecord& r) { r.name = ""; }, {"NmConsNull"}, 1},
        CheckCase{"noType", [](CheckedRecord& r) { r.type = ""; }, {"CdTipoCons"}, 1},
        CheckCase{"noCostCentre", [](CheckedRecord& r) { r.costCentre = ""; }, {"CdCCusClie"}, 1},
        CheckCase{"unknownType", [](CheckedRecord& r) { r.type = "02"; }, {"CdTipoCons1"}, 0},
        CheckCase{"costCentreOfAnotherClient",
                  [](CheckedRecord& r) { r.client = "2"; },
                  {"CdCCusClie1"},
                  0},
        CheckCase{"badCpf", [](CheckedRecord& r) { r.cpf = "52998224726"; }, {"CpfInvalido"}, 0},
        CheckCase{"shortCpf", [](CheckedRecord& r) { r.cpf = "5299822472"; }, {"CpfInvalido"}, 0},
        CheckCase{"cpfAcceptedButNotElevenCharacters",
                  [](CheckedRecord& r) { r.cpf = "529982247-25"; },
                  {"CpfInvalido"},
                  0},
        CheckCase{"emptyCpfNotChecked", [](CheckedRecord& r) { r.cpf = "  "; }, {}, 0},
        CheckCase{"severalInStepOrder",
                  [](CheckedRecord& r) {
                    // Six findings, four of them blocking. The empty cost centre is reported
                    // before the unknown type, so the tests for missing values come before the
                    // look-ups, and the CPF comes last. The unknown type and the bad CPF do not
                    // count as blocking.
                    r.reason = "CLI_FIL";
                    r.consumer = "";
                    r.name = "";
                    r.type = "99";
                    r.costCentre = "";
                    r.cpf = "123";
                  },
                  {"CliNaoAssociado", "CdConsNull", "NmConsNull", "CdCCusClie", "CdTipoCons1",
                   "CpfInvalido"},
                  4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordChecksLookups, emptyValuesAreNotLookedUpAndTheServerOnlyWhenAsked) {
  CheckedRecord r = goodRow();
  r.type = "";
  r.costCentre = "";
  FakeLookups lookups;
  Findings sink;
  // The row still has badge "100", so the empty call list also shows that false keeps the badge
  // from being asked about.
  runRecordChecks(r, {"VAZIO", false}, lookups, sink);
  EXPECT_TRUE(lookups.calls.empty());
}

TEST(RecordChecksLookups, registeredBadgeIsAskedWithBadgeClientConsumer) {
  CheckedRecord r = goodRow();
  r.badge = "";
  FakeLookups lookups;
  Findings sink;
  runRecordChecks(r, {"VAZIO", true}, lookups, sink);
  // The badge is asked about after type and cost centre, hence back(). The two spaces are the
  // empty badge.
  EXPECT_EQ(lookups.calls.back(), "badge  1 A") << "asked also for an empty badge";
  EXPECT_TRUE(sink.keys.empty()) << "0 registrations";
  lookups.registrations = 1;
  // The sink is shared by both runs, so the single key also shows that the first run added
  // nothing.
  runRecordChecks(r, {"VAZIO", true}, lookups, sink);
  EXPECT_EQ(sink.keys, std::vector<std::string>{"CdIdJaCad_log"});
  EXPECT_EQ(sink.blocking, 1);
}

TEST(RecordChecksLookups, aFailingLookUpKeepsTheFindingsBeforeIt) {
  CheckedRecord r = goodRow();
  r.name = "";
  FakeLookups lookups;
  lookups.failCostCentre = true;
  Findings sink;
  EXPECT_THROW(runRecordChecks(r, {"VAZIO", false}, lookups, sink), std::runtime_error);
  // Findings reach the sink one by one as they are made, so the missing name is kept although the
  // later cost centre look-up throws.
  EXPECT_EQ(sink.keys, std::vector<std::string>{"NmConsNull"});
}

}  // namespace
}  // namespace ci::import
