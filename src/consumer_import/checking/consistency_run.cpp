// The command "Gerar log" and the consistency run: the branch's badges, the consumer-code and
// badge passes, the marks of invalid rows and the count of rows left to import.
#include <algorithm>
#include <array>
#include <cstdint>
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

// Rows whose cells a walk over many rows asks for before it reads them (Dataset::prefetchRow).
constexpr std::size_t kAhead = 8;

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

// The keys both passes compare, taken out of the consumer table in one sweep of its rows in
// storage order, where the rows lie one after another in memory; each pass then arranges them
// in its own order from these compact copies. Read straight in a pass's order, a million rows
// cost a cache miss each, and a sweep per key three times over. Only IDVALIDO changes during
// the run, so keys taken before the first pass are those of the rows when each pass reads them.
class StoredKeys {
 public:
  explicit StoredKeys(const Dataset& consumers) {
    const std::vector<RowId> stored = consumers.rowsInDefaultOrder();
    RowId last = 0;
    for (RowId r : stored) last = std::max(last, r);
    at_.assign(stored.empty() ? 0 : static_cast<std::size_t>(last) + 1, 0);
    const std::array<int, 3> fields{consumers.fieldIndex("CDCLIENTE"),
                                    consumers.fieldIndex("CDCONSUMIDOR"),
                                    consumers.fieldIndex("CDIDCONSUMID")};
    std::array<std::string_view, 3> texts;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (i + kAhead < stored.size()) consumers.prefetchRow(stored[i + kAhead]);
      if (i == 64) {
        // The first rows tell the size of the whole columns, so they are not regrown.
        for (KeyColumn& k : columns_)
          k.reserve(stored.size(), k.bytes() / 64 * stored.size() * 9 / 8);
      }
      at_[stored[i]] = static_cast<std::uint32_t>(i);
      consumers.textViewsAt(stored[i], fields, texts);
      for (std::size_t k = 0; k < 3; ++k) columns_[k].push_back(texts[k]);
    }
  }
  enum Key { Client, Consumer, Badge };
  // A row's key, while its field has not been taken.
  std::string_view of(Key key, RowId r) const { return columns_[key][at_[r]]; }
  // The keys of one field for the rows of a pass, read in the pass's order; each field is
  // taken once (and freed with the pass, since the log grows meanwhile).
  KeyColumn take(Key key, const std::vector<RowId>& rows) {
    KeyColumn keys = std::move(columns_[key]);
    std::vector<std::uint32_t> order(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) order[i] = at_[rows[i]];
    keys.arrange(std::move(order));
    if (++taken_ == columns_.size()) std::vector<std::uint32_t>().swap(at_);
    return keys;
  }

 private:
  std::vector<std::uint32_t> at_;  // a row's place in storage order, by id
  std::array<KeyColumn, 3> columns_;
  std::size_t taken_ = 0;
};

// Carries out on the consumer table what a pass asks for, walking the cursor forward through
// the pass's order as the row-by-row walk does.
class TableWalk : public DuplicatePassSink {
 public:
  // `badges`: the badge pass's keys, which let the walk pass over the branch badge check of a
  // row whose badge no one in the branch holds (the check would find nothing).
  TableWalk(TfrmImportConsu& w, CheckRun& run, const std::vector<RowId>& rows,
            const KeyColumn* badges = nullptr)
      : w_(w), run_(run), rows_(rows), badges_(badges) {}

  void checkRow(std::size_t pos) override {
    moveTo(pos);
    if (pos + kAhead < rows_.size()) w_.cdsConsumidor.prefetchRow(rows_[pos + kAhead]);
    w_.Gera_Log();
  }
  void logRow(std::size_t pos, std::string_view key) override {
    if (pos < at_) {
      // The snapshot: the row before the current one, as it was when the walk passed it.
      run_.writeLog(key, run_.consumerFields().at(rows_[pos]), rows_[pos]);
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
    if (badges_ && !run_.branchBadges().held((*badges_)[pos])) return;
    w_.Vd_CrachaFilial();
  }

 private:
  void moveTo(std::size_t pos) {
    for (; at_ < pos; ++at_) w_.cdsConsumidor.next();
  }

  TfrmImportConsu& w_;
  CheckRun& run_;
  const std::vector<RowId>& rows_;
  const KeyColumn* badges_;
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
  rowFindings.clear();
  rowsInvalid.clear();
  serverFindings.clear();
  showProgressPanel(ProgressSet::Check);
  try {
    DisplaySuspension suspended(cdsConsumidor);
    stListaCliente.clear();
    cdsConsumidor.first();
    itcont = 1;
    Verif_Duplicidade();
    // Every row is checked: what the import skips is known, whatever the server says next.
    setRejectsReady(true);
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
  Dataset& c = cdsConsumidor;
  StoredKeys keys(c);
  {
    DisplaySuspension suspended(c);
    const std::vector<RowId> rows = selectOrder(c, "IndiceCd", "CDCONSUMIDOR");
    const KeyColumn clients = keys.take(StoredKeys::Client, rows);
    const KeyColumn consumers = keys.take(StoredKeys::Consumer, rows);
    // Asked in the order of this pass, whose record checks read the answers; the texts sent
    // are this pass's keys, which the checks compare the rows with.
    run.prepareBadgeCounts(rows, [&](std::size_t i) {
      return CheckRun::BadgeTriple{keys.of(StoredKeys::Badge, rows[i]), clients[i], consumers[i]};
    });
    itcont = 1;
    TableWalk walk(*this, run, rows);
    consumerCodePass(clients, consumers, rdbClienteTxt.checked(), itcont, stListaCliente, walk);
    // Only this pass's record checks read the counts; the log grows on without them.
    run.releaseBadgeCounts();
  }
  {
    DisplaySuspension suspended(c);
    const std::vector<RowId> rows = selectOrder(c, "IndiceId", "CDIDCONSUMID");
    itcont = 1;
    const KeyColumn badgeKeys = keys.take(StoredKeys::Badge, rows);
    std::vector<bool> empty(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) empty[i] = hostlib::EmptyString(badgeKeys[i]);
    TableWalk walk(*this, run, rows, &badgeKeys);
    badgePass(badgeKeys, empty, itcont, walk);
    c.setIndexName("");
  }

  const int valid = c.fieldIndex("IDVALIDO");
  int all = 0, invalid = 0;
  const std::vector<RowId> stored = c.rowsInDefaultOrder();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (i + kAhead < stored.size()) c.prefetchRow(stored[i + kAhead]);
    ++all;
    if (c.textViewAt(stored[i], valid) == "N") {
      ++invalid;
      rowsInvalid.push_back(stored[i]);
    }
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
  const CheckedRecord row = run.currentRow().record;
  if (!run.branchBadges().heldByOther(row.badge, row.client, row.consumer)) return;
  Insere_Log("CrachaFilial");
  boInclui_Log = true;
  boParaImp = true;
  cdsConsumidor.edit();
  cdsConsumidor.setText(cdsConsumidor.fieldIndex("IDVALIDO"), "N");
  cdsConsumidor.post();
}

}  // namespace ci::import
