/*
 * Brings the import window to its loaded state without running a real load. SetUp seeds the
 * database, opens the window and names a consumer file; load() then writes rows straight into
 * cdsConsumidor and sets the global boCarregou. After that runCheck() clicks the check button, and
 * the log and mark readers turn the result into text vectors that tests can compare.
 */
#include "loaded_window.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "consumer_import/module/module_state.hpp"

namespace ci::import::test {

void LoadedWindowTest::SetUp() {
  exec("INSERT INTO TIPOCONS VALUES ('01', 'Funcionário'), ('02', 'Terceiro')");
  exec("INSERT INTO CCUSCLIE VALUES ('C001', 'ADM', 'Administração'), ('C002', 'GERAL', 'Geral')");
  exec("INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('C002', '0001')");
  // Registered consumers holding badges in the branch.
  exec(
      "INSERT INTO CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR, CDTIPOCONS, CDCCUSCLIE,"
      " CDIDCONSUMID, DTINCLUSAO, DTALTERACAO) VALUES"
      " ('C001', 'R1', 'Rita', '01', 'ADM', '900', '2024-01-02 00:00:00', '2024-01-02 00:00:00'),"
      " ('C002', 'R2', 'Rui', '01', 'GERAL', '901', '2024-01-02 00:00:00', '2024-01-02 00:00:00')");
  // The rows above go in before the window opens, so its first reads can see them. A failed ASSERT
  // leaves SetUp here, before w() is used.
  ASSERT_NE(open(), nullptr);
  selectClientAndLayout();
  consumerFile_ = (dir_ / "consumidores.txt").string();
  std::ofstream(consumerFile_) << "\n";
  Dataset& files = w().cdsArquivo;
  ASSERT_FALSE(files.isEmpty());
  // The last file row stays current, and its table sequence is the one the confirmation sends.
  files.last();
  files.edit();
  files.setText(files.fieldIndex("NMARQLAYIMP"), consumerFile_);
  files.post();
}

void LoadedWindowTest::load(const std::vector<Row>& rows) {
  Dataset& t = w().cdsConsumidor;
  // Closing and creating again drops earlier rows, so a second load() in one test starts from an
  // empty table.
  t.close();
  t.createDataset();
  for (const Row& r : rows) {
    t.append();
    t.setText(t.fieldIndex("CDCLIENTE"), r.client);
    t.setText(t.fieldIndex("CDCONSUMIDOR"), r.consumer);
    t.setText(t.fieldIndex("CDIDCONSUMID"), r.badge);
    t.setText(t.fieldIndex("NMCONSUMIDOR"), r.name);
    t.setText(t.fieldIndex("CDTIPOCONS"), r.type);
    t.setText(t.fieldIndex("CDCCUSCLIE"), r.costCentre);
    t.setText(t.fieldIndex("IDVALIDO"), r.valid);
    t.setText(t.fieldIndex("IDMOTIVO"), r.reason);
    t.setText(t.fieldIndex("NRCPFRESPCON"), r.cpf);
    t.setText(t.fieldIndex("CDEXCONSUMID"), r.external);
    t.setText(t.fieldIndex("NMARQLAYIMP"), consumerFile_);
    t.post();
  }
  t.first();
  boCarregou = true;
  w().btfGeraLog.setEnabled(true);
  w().sbtConfirma.setEnabled(true);
  w().mirrorCommandMenu();
}

void LoadedWindowTest::setLayoutFlags(const std::string& inactivate, const std::string& block) {
  // The flags are the tests' own one-letter constants, never outside input.
  ASSERT_LE(inactivate.size(), 1u);
  ASSERT_LE(block.size(), 1u);
  // There is no WHERE clause, so every row of LAYOUTIMP gets both flags. An empty flag is allowed.
  exec("UPDATE LAYOUTIMP SET IDINACONSARQIMP = '" + inactivate + "', IDPARALISAIMPARQ = '" + block +
       "'");
}

EventOutcome LoadedWindowTest::runCheck() {
  // The answer is queued first because the question comes up during the click.
  host_.answerYes();
  return person().click(w().btfGeraLog);
}

std::vector<std::string> LoadedWindowTest::logInWritingOrder() {
  std::vector<std::string> out;
  Dataset& log = w().cdsLogImp;
  for (log.last(); !log.bof() && !log.isEmpty(); log.prior()) {
    out.push_back(log.text("CDCONSUMIDOR") + ": " + log.text("DSLOGIMP"));
    // Row 1 is the last to be read, so the loop ends here without another prior().
    if (log.recNo() == 1) break;
  }
  return out;
}

std::string LoadedWindowTest::entry(const std::string& consumer, const std::string& key) {
  return consumer + ": " + w().msgPadrao.Msg(key);
}

std::vector<std::string> LoadedWindowTest::marks() {
  std::vector<std::string> out;
  // Reading by row id leaves the table's cursor where it was.
  const Dataset& t = w().cdsConsumidor;
  for (RowId r : t.rowsInDefaultOrder())
    out.push_back(std::string(t.textViewAt(r, t.fieldIndex("CDCONSUMIDOR"))) + "=" +
                  std::string(t.textViewAt(r, t.fieldIndex("IDVALIDO"))));
  return out;
}

}  // namespace ci::import::test
