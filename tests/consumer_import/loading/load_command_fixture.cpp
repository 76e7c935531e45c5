/*
 * Brings the import window to the point where a load can start, and reads back what the load left.
 * The constructor seeds the column descriptors and installs a repaint hook. selectFiles then opens
 * the window and names the file rows, load presses the button, and column reads the table as text.
 * selectFiles has to come before load, because it opens the window that load and column use.
 */
#include "load_command_fixture.hpp"

#include <fstream>

namespace ci::import::test {

LoadCommandTest::LoadCommandTest() {
  // Layout 1: code, name and a debit limit with two implied decimals. Every descriptor of a
  // layout applies to every one of its files.
  exec(
      "INSERT INTO COLLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NRPOSICOLLAY,"
      " NRTAMCOLLAY, NRCASASDECIM, IDTDADCOLLAY, NMCOLUNAIMP) VALUES"
      " ('0000000001', 1, 1, 1, 5, 0, 'T', 'CDCONSUMIDOR'),"
      " ('0000000001', 1, 2, 6, 10, 0, 'T', 'NMCONSUMIDOR'),"
      " ('0000000001', 1, 3, 16, 6, 2, 'N', 'VRLIMDEBCONS')");
  host_.onProcessEvents = [this] {
    // The hook exists before the window does, so a repaint without a window records nothing.
    if (!frmImportConsu) return;
    TfrmImportConsu& f = w();
    repaints_.push_back({f.panAnimacao.visible(), f.anmImport.active(), f.pgbImport.visible(),
                         f.lblArquivo.caption(), f.pgbImport.position(), f.pgbImport.max()});
  };
}

std::string LoadCommandTest::writeFile(const std::string& name, const std::string& bytes) {
  std::string path = (dir_ / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

void LoadCommandTest::selectFiles(const std::vector<std::string>& paths) {
  ASSERT_NE(open(), nullptr);
  selectClientAndLayout();
  Dataset& files = w().cdsArquivo;
  // One path is needed for each file row of the chosen layout, no more and no fewer.
  ASSERT_EQ(files.recordCount(), static_cast<int>(paths.size()));
  files.first();
  for (const std::string& path : paths) {
    files.edit();
    files.setText(files.fieldIndex("NMARQLAYIMP"), path);
    files.post();
    files.next();
  }
  files.first();
  ASSERT_TRUE(w().btfCarregar.enabled());
}

EventOutcome LoadCommandTest::load() {
  // Drops the repaints of earlier steps, so repaints_ holds those of this press alone.
  repaints_.clear();
  return person().click(w().btfCarregar);
}

std::vector<std::string> LoadCommandTest::column(const std::string& field) {
  std::vector<std::string> out;
  const Dataset& t = w().cdsConsumidor;
  if (!t.active()) return out;
  const int f = t.fieldIndex(field);
  for (RowId row : t.rowsInDefaultOrder()) out.push_back(t.valueAt(row, f).asText());
  return out;
}

}  // namespace ci::import::test
