// The command "Gerar log" and the consistency run: the branch's badges, the consumer-code and
// badge passes, the marks of invalid rows and the count of rows left to import.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "consumer_import/checking/check_run.hpp"
#include "consumer_import/checking/duplicate_passes.hpp"
#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "consumer_import/module/selection_disabled.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_routines.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/error.hpp"

namespace ci::import {
namespace {

// Replaces the consumer table's orders by one, selects it and goes to its first row; returns the
// rows in that order.
std::vector<RowId> selectOrder(Dataset& consumers, const char* name, const char* second) {
  consumers.deleteIndexes();
  IndexDef order;
  order.name = name;
  order.fields = {"CDCLIENTE", second};
  order.caseInsensitive = true;
  consumers.addIndex(order);
  consumers.setIndexName(name);
  consumers.first();
  return consumers.visibleRows();
}

KeyColumn keysOf(const Dataset& consumers, const std::vector<RowId>& rows, int field) {
  KeyColumn keys;
  keys.reserve(rows.size(), rows.size() * 8);
  for (RowId r : rows) keys.push_back(consumers.textViewAt(r, field));
  return keys;
}

// Carries out on the consumer table what a pass asks for, walking the cursor forward through
// the pass's order as the row-by-row walk does.
class TableWalk : public DuplicatePassSink {
 public:
  TableWalk(TfrmImportConsu& w, CheckRun& run, const std::vector<RowId>& rows)
      : w_(w), run_(run), rows_(rows) {}

  void checkRow(std::size_t pos) override {
    moveTo(pos);
    w_.Gera_Log();
  }
  void logRow(std::size_t pos, std::string_view key) override {
    if (pos < at_) {
      // The snapshot: the row before the current one, as it was when the walk passed it.
      run_.writeLog(key, run_.consumerFields().at(rows_[pos]));
      return;
    }
    moveTo(pos);
    w_.Insere_Log(std::string(key));
  }
  void raiseFlags() override {
    boInclui_Log = true;
    boParaImp = true;
  }
  void markInvalid(std::size_t pos) override {
    moveTo(pos);
    w_.ConsumidorInvalido();
  }
  void checkBranchBadge(std::size_t pos) override {
    moveTo(pos);
    w_.Vd_CrachaFilial();
  }

 private:
  void moveTo(std::size_t pos) {
    for (; at_ < pos; ++at_) w_.cdsConsumidor.next();
  }

  TfrmImportConsu& w_;
  CheckRun& run_;
  const std::vector<RowId>& rows_;
  std::size_t at_ = 0;
};

}  // namespace

void TfrmImportConsu::btfGeraLogClick(Control*) {
  withSelectionDisabled(*this, [this] {
    if (rdbClienteInf.checked()) Vd_CdCliente(true);
    Vd_Layout(true);
    if (msgPadrao.ShowMsg("Conf_Log", DialogKind::Confirmation, DialogButtons::YesNo, 0) !=
        DialogAnswer::Yes)
      return;
    hostlib::AtualizaLocalCache({"CLIENFILIAL"});
    ChamaGeraLog(true);
  });
}

void TfrmImportConsu::ChamaGeraLog(bool openReport) {
  cdsLogImp.close();
  cdsLogImp.createDataset();
  showProgressPanel(ProgressSet::Check);
  try {
    DisplaySuspension suspended(cdsConsumidor);
    stListaCliente.clear();
    cdsConsumidor.first();
    itcont = 1;
    Verif_Duplicidade();
    stP_CDCLIENTE = rdbClienteInf.checked() ? selectedClient() : stListaCliente;
    simulation = {};
    if (openReport) {
      // The log is complete; the server's verdict comes after it, and a failure to get it
      // still leaves the log to be seen.
      std::exception_ptr serverFailure;
      try {
        checkOnServer();
      } catch (const Abort&) {
        throw;
      } catch (...) {
        serverFailure = std::current_exception();
      }
      hostlib::LoadBPL(kLogReportModule, {static_cast<Form*>(this)});
      if (serverFailure) std::rethrow_exception(serverFailure);
    }
  } catch (...) {
    hideProgressPanel();
    throw;
  }
  hideProgressPanel();
}

void TfrmImportConsu::Verif_Duplicidade() {
  RemoteAnswer badges = hostlib::CheckResultServ(server->getCrachaFilial(stFiliProc), true, 0);
  cdsCrachaFilial.loadFrom(std::move(badges.table));

  CheckRun run(*this);
  CheckRun::Scope scope(run);
  run.prepareBadgeCounts();
  Dataset& c = cdsConsumidor;
  {
    DisplaySuspension suspended(c);
    const std::vector<RowId> rows = selectOrder(c, "IndiceCd", "CDCONSUMIDOR");
    itcont = 1;
    TableWalk walk(*this, run, rows);
    consumerCodePass(keysOf(c, rows, c.fieldIndex("CDCLIENTE")),
                     keysOf(c, rows, c.fieldIndex("CDCONSUMIDOR")), rdbClienteTxt.checked(), itcont,
                     stListaCliente, walk);
  }
  {
    DisplaySuspension suspended(c);
    const std::vector<RowId> rows = selectOrder(c, "IndiceId", "CDIDCONSUMID");
    itcont = 1;
    const KeyColumn badgeKeys = keysOf(c, rows, c.fieldIndex("CDIDCONSUMID"));
    std::vector<bool> empty(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) empty[i] = hostlib::EmptyString(badgeKeys[i]);
    TableWalk walk(*this, run, rows);
    badgePass(badgeKeys, empty, itcont, walk);
    c.setIndexName("");
  }

  const int valid = c.fieldIndex("IDVALIDO");
  int all = 0, invalid = 0;
  for (RowId r : c.rowsInDefaultOrder()) {
    ++all;
    if (c.textViewAt(r, valid) == "N") ++invalid;
  }
  edtRegImp.setText(std::to_string(all - invalid));
}

void TfrmImportConsu::ConsumidorInvalido() {
  Dataset& c = cdsConsumidor;
  const int valid = c.fieldIndex("IDVALIDO");
  c.edit();
  c.setText(valid, "N");
  c.post();
  c.prior();
  c.edit();
  c.setText(valid, "N");
  c.post();
  c.next();
}

void TfrmImportConsu::Vd_CrachaFilial() {
  std::optional<CheckRun> own;
  CheckRun& run = currentOrOwnRun(*this, own);
  // Only when the import keeps the consumers absent from the file active do their badges stay
  // in use after it.
  if (!run.inactivationOff()) return;
  const CheckedRecord row = run.currentRecord();
  if (!run.branchBadges().heldByOther(row.badge, row.client, row.consumer)) return;
  Insere_Log("CrachaFilial");
  boInclui_Log = true;
  boParaImp = true;
  cdsConsumidor.edit();
  cdsConsumidor.setText(cdsConsumidor.fieldIndex("IDVALIDO"), "N");
  cdsConsumidor.post();
}

}  // namespace ci::import
