// Choosing the client: the field's check on leaving it and on leaving the group, the branch
// restriction, the lookup list, and failures of the host database.
#include <gtest/gtest.h>

#include "../loading/load_command_fixture.hpp"
#include "../module/window_fixture.hpp"
#include "hostlib/text_routines.hpp"

namespace ci::import::test {
namespace {

using ClientTest = WindowTest;

// The two moves differ in where they end. rdbClienteTxt lies in the same group as the number, so
// only the field's own check runs and it lets an empty number pass; edtCdLayout lies outside, so
// the group's exit check runs too and refuses it.
TEST_F(ClientTest, leavingAnEmptyFieldSaysNothingButLeavingTheGroupInsists) {
  open();
  Person p = person();
  p.type(w().medCdCliente, "");
  ASSERT_EQ(p.focus(w().rdbClienteTxt), EventOutcome::Done);  // field left, group kept
  EXPECT_TRUE(host_.dialogs().empty());

  p.focus(w().medCdCliente);
  EXPECT_EQ(p.focus(w().edtCdLayout), EventOutcome::Abandoned);
  EXPECT_EQ(host_.dialogTexts(), (std::vector<std::string>{"Cliente deve ser informado."}));
  EXPECT_EQ(w().focused(), &w().medCdCliente);
  EXPECT_EQ(callCount("getDefLayout"), 0) << "no default layout after a failed client check";
}

// Leaving the field strips blanks and punctuation before the search: " 12.345.678/0001-90 "
// becomes 12345678000190. The mask is set only once the client is found, and selectedClient()
// gives the client's code, not the number typed.
TEST_F(ClientTest, aNumberIsNormalisedMaskedAndNamedOnLeaving) {
  open();
  Person p = person();
  p.type(w().medCdCliente, " 12.345.678/0001-90 ");
  EXPECT_EQ(w().medCdCliente.editMask(), "");  // free while typing
  ASSERT_EQ(p.focus(w().rdbClienteTxt), EventOutcome::Done);
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
  EXPECT_EQ(w().medCdCliente.editMask(), hostlib::PictPess("J"));
  EXPECT_EQ(w().edtNmCliente.text(), "Metalúrgica Aurora");
  EXPECT_EQ(w().selectedClient(), "C001");
  // Any change of the number empties the name again.
  w().medCdCliente.setText("1");
  // Setting the text is enough to clear the name, without leaving the field, so the old name does
  // not stay beside a new number.
  EXPECT_EQ(w().edtNmCliente.text(), "");
}

struct BranchCase {
  const char* name;
  bool perBranch;
  const char* number;
  bool found;
};

// WithParamInterface is added beside WindowTest because the fixture is already a ::testing::Test;
// TestWithParam would bring in a second one.
class ClientBranchTest : public WindowTest, public ::testing::WithParamInterface<BranchCase> {};

// The same number can go either way: 98765432000155 is refused with the filter on and found with
// it off. 99999999000199 is refused even with it off, and the message is the same.
TEST_P(ClientBranchTest, aClientOutsideTheBranchIsFoundOnlyWithoutTheBranchFilter) {
  host_.mutableSettings().perBranch = GetParam().perBranch;
  open();
  Person p = person();
  p.type(w().medCdCliente, GetParam().number);
  const EventOutcome left = p.focus(w().rdbClienteTxt);
  if (GetParam().found) {
    EXPECT_EQ(left, EventOutcome::Done);
    EXPECT_TRUE(host_.dialogs().empty());
    EXPECT_NE(w().edtNmCliente.text(), "");
  } else {
    EXPECT_EQ(left, EventOutcome::Abandoned);
    EXPECT_EQ(host_.dialogTexts(),
              (std::vector<std::string>{"Cliente por Filial não cadastrado."}));
    EXPECT_EQ(w().focused(), &w().medCdCliente);
    EXPECT_EQ(w().medCdCliente.editMask(), "");  // back to the typing mask
    EXPECT_EQ(w().edtNmCliente.text(), "");
  }
}

// The last argument makes each row's name part of the test's name, so the names must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Branches, ClientBranchTest,
    ::testing::Values(BranchCase{"filteredOfTheBranch", true, "12345678000190", true},
                      BranchCase{"filteredOfAnotherBranchOnly", true, "98765432000155", false},
                      BranchCase{"filteredOfNoBranch", true, "11222333000181", false},
                      BranchCase{"unfilteredOfAnotherBranch", false, "98765432000155", true},
                      BranchCase{"unfilteredOfNoBranch", false, "11222333000181", true},
                      BranchCase{"unfilteredNotRegistered", false, "99999999000199", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, theLookupListsTheBranchsClientsAndThePickFillsFieldAndName) {
  // With the filter on, the list would hold just the branch's one client, and pick(1), which
  // counts from 0, would have no second row to take.
  host_.mutableSettings().perBranch = false;
  open();
  host_.pick(1);  // ordered by registration number: 11222333000181, 12345678000190, ...
  ASSERT_EQ(person().click(w().btpCliente), EventOutcome::Done);
  ASSERT_EQ(host_.lookups().size(), 1u);
  EXPECT_EQ(host_.lookups()[0].title, "Cliente");
  EXPECT_EQ(w().cdsListaCliente.recordCount(), 3);
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
  EXPECT_EQ(w().edtNmCliente.text(), "Metalúrgica Aurora");
  EXPECT_EQ(w().selectedClient(), "C001");
  // The list shows the registration number and the name only.
  std::vector<std::string> shown;
  for (int f : host_.lookups()[0].fields) shown.push_back(w().cdsListaCliente.fieldDef(f).label());
  EXPECT_EQ(shown, (std::vector<std::string>{"Inscrição", "Nome"}));
}

// The client on screen is the one whose code the rows take, however the lookup ends.
using ClientLookupLoadTest = LoadCommandTest;

// The lookup leaves the list's cursor on C003 while the checked client is C001. A load that took
// its code from the cursor would give the rows the wrong client, so the test runs on to the loaded
// rows.
TEST_F(ClientLookupLoadTest, aLookupClosedWithoutAPickKeepsTheCheckedClientForTheRows) {
  host_.mutableSettings().perBranch = false;  // the list then starts with another client
  ASSERT_NE(open(), nullptr);
  Person p = person();
  p.type(w().medCdCliente, "12345678000190");
  ASSERT_EQ(p.tab(), EventOutcome::Done);  // leaves the client group: checked, default layout
  ASSERT_EQ(w().edtNmCliente.text(), "Metalúrgica Aurora");
  ASSERT_EQ(w().focused(), &w().edtCdLayout);

  host_.pick(std::nullopt);
  ASSERT_EQ(p.click(w().btpCliente), EventOutcome::Done);
  EXPECT_EQ(w().cdsListaCliente.text("CDCLIENTE"), "C003") << "the list's first client";
  EXPECT_EQ(w().selectedClient(), "C001");

  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  Dataset& files = w().cdsArquivo;
  files.first();
  // Gives each of layout 1's two files a real path with one line in it, so the load yields two
  // rows, both expected to carry C001.
  for (const char* name : {"consumidores.txt", "complemento.txt"}) {
    files.edit();
    files.setText(files.fieldIndex("NMARQLAYIMP"), writeFile(name, "A0001Ana       015000\n"));
    files.post();
    files.next();
  }
  ASSERT_EQ(load(), EventOutcome::Done);
  EXPECT_EQ(column("CDCLIENTE"), (std::vector<std::string>(2, "C001")));
  EXPECT_EQ(w().edtNmCliente.text(), "Metalúrgica Aurora");
}

TEST_F(ClientTest, aPickOfTheSecondOfTwoClientsWithOneNumberSelectsThatClient) {
  exec(
      "INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMFANTCLIE) VALUES"
      " ('C004', '12345678000190', 'J', 'Aurora Filial Norte')");
  exec("INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('C004', '0001')");
  open();
  host_.pick(1);
  ASSERT_EQ(person().click(w().btpCliente), EventOutcome::Done);
  ASSERT_EQ(w().cdsListaCliente.recordCount(), 2);
  // The code is read from the list's cursor because both rows have the same number, which does not
  // say which of them comes second.
  const std::string picked = w().cdsListaCliente.text("CDCLIENTE");
  EXPECT_EQ(w().selectedClient(), picked);
  EXPECT_EQ(w().edtNmCliente.text(), w().cdsListaCliente.text("NMFANTCLIE"));
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
  // Leaving the field and the group checks the number again and keeps the client picked.
  ASSERT_EQ(person().focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  // The number alone now matches two clients, so a check that took the first match could swap C001
  // for C004 or the reverse.
  EXPECT_EQ(w().selectedClient(), picked);
  EXPECT_EQ(w().edtNmCliente.text(), w().cdsListaCliente.text("NMFANTCLIE"));
}

TEST_F(ClientTest, aPickedClientTakenOutOfTheBranchMeanwhileIsRefused) {
  open();
  // Runs during the lookup, when the list already holds C001, so the client picked is one the
  // branch no longer has by the time the pick is checked.
  host_.onPickFromList = [this](const LookupRequest&) {
    exec("DELETE FROM CLIENFILIAL WHERE CDCLIENTE = 'C001'");
  };
  host_.pick(0);
  EXPECT_EQ(person().click(w().btpCliente), EventOutcome::Abandoned);
  EXPECT_EQ(host_.dialogTexts(), (std::vector<std::string>{"Cliente por Filial não cadastrado."}));
  EXPECT_EQ(w().focused(), &w().medCdCliente);
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
  EXPECT_EQ(w().edtNmCliente.text(), "");
  EXPECT_EQ(w().selectedClient(), "");
}

TEST_F(ClientTest, anEmptyLookupListPicksNothing) {
  exec("DELETE FROM CLIENFILIAL");
  open();
  w().medCdCliente.setText("");
  ASSERT_EQ(person().click(w().btpCliente), EventOutcome::Done);
  EXPECT_EQ(host_.dialogTexts(),
            (std::vector<std::string>{"Não há cliente por filial cadastrado."}));
  EXPECT_EQ(w().medCdCliente.text(), "");
}

TEST_F(ClientTest, aDatabaseFailureIsReportedAndKeepsTheFocusOnTheField) {
  open();
  // Dropped after open(), so that the failure comes from the check on leaving the field. It shows
  // up as Failed and in errors(), unlike a refusal, which is Abandoned with a dialog.
  exec("DROP TABLE CLIENFILIAL");
  Person p = person();
  p.type(w().medCdCliente, "12345678000190");
  EXPECT_EQ(p.focus(w().rdbClienteTxt), EventOutcome::Failed);
  ASSERT_EQ(host_.errors().size(), 1u);
  EXPECT_EQ(w().focused(), &w().medCdCliente);
  // The window stays usable: the client may come from the file instead.
  host_.pick(std::nullopt);
  EXPECT_EQ(p.click(w().btpLayout), EventOutcome::Done) << "the layout lookup needs no client";
}

}  // namespace
}  // namespace ci::import::test
