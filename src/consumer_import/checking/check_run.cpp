#include "consumer_import/checking/check_run.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "hostlib/host_routines.hpp"
#include "platform/error.hpp"

namespace ci::import {
namespace {

// The same text serves every database.
constexpr const char* kTipoConsSql =
    "SELECT\n"
    "  CDTIPOCONS\n"
    "FROM\n"
    "  TIPOCONS\n"
    "WHERE\n"
    "  (CDTIPOCONS = :P_CDTIPOCONS)";

constexpr const char* kCentCustoSql =
    "SELECT\n"
    "  CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE\n"
    "FROM\n"
    "  CCUSCLIE\n"
    "WHERE\n"
    "  CDCLIENTE = :P_CDCLIENTE AND\n"
    "  CDCCUSCLIE = :P_CDCCUSCLIE";

}  // namespace

CheckRun::CheckRun(TfrmImportConsu& window)
    : w_(window),
      writer_(window.cdsLogImp),
      fields_(window.cdsConsumidor),
      client_(window.cdsConsumidor.fieldIndex("CDCLIENTE")),
      consumer_(window.cdsConsumidor.fieldIndex("CDCONSUMIDOR")),
      badge_(window.cdsConsumidor.fieldIndex("CDIDCONSUMID")),
      emptyClientText_(window.msgPadrao.Msg("VAZIO")) {
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    rowFields_[i] = window.cdsConsumidor.fieldIndex(kLogConsumerFields[i]);
  rowFields_[kLogConsumerFieldCount] = window.cdsConsumidor.fieldIndex("IDMOTIVO");
  settings_.emptyClientText = emptyClientText_;
  // A layout table that is closed or empty has no such flag: the badge is then not checked.
  const Dataset& layout = window.cdsLayout;
  settings_.checkRegisteredBadge =
      layout.active() && !layout.isEmpty() && layout.text("IDINACONSARQIMP") == "N";
  // A query keeps its prepared statement while its text stays the same, so every run after the
  // first reuses it.
  w_.qryTipoCons.SQL = kTipoConsSql;
  w_.qryCentCusto.SQL = kCentCustoSql;
}

CheckRun::Scope::Scope(CheckRun& run) : window_(run.w_), previous_(run.w_.activeCheckRun) {
  window_.activeCheckRun = &run;
}
CheckRun::Scope::~Scope() { window_.activeCheckRun = previous_; }

CheckRun& currentOrOwnRun(TfrmImportConsu& window, std::optional<CheckRun>& own) {
  if (CheckRun* run = window.activeCheckRun) return *run;
  return own.emplace(window);
}

const std::string& CheckRun::text(std::string_view key) {
  // A run writes a dozen keys, each a million times over: the ones met so far are compared
  // first, cheaper than hashing the key every time.
  for (const auto& [known, found] : recentTexts_)
    if (known->size() == key.size() && *known == key) return *found;
  auto it = texts_.find(key);
  if (it == texts_.end()) it = texts_.emplace(std::string(key), w_.msgPadrao.Msg(key)).first;
  if (recentTexts_.size() < kRecentTexts) recentTexts_.emplace_back(&it->first, &it->second);
  return it->second;
}

void CheckRun::writeLog(std::string_view key, const LogConsumerValues& consumer, RowId row,
                        bool blocking) {
  const std::string& found = text(key);
  writer_.write(found, consumer);
  // The catalog texts live as long as the run, so their addresses name them.
  const auto [at, added] =
      findingTexts_.try_emplace(&found, static_cast<std::uint32_t>(w_.rowFindings.texts.size()));
  if (added) w_.rowFindings.texts.push_back(found);
  w_.rowFindings.entries.push_back(
      {row == kNoRow ? w_.cdsConsumidor.currentRow() : row, at->second, blocking});
  boInclui_Log = true;
}

CheckRun::CurrentRow CheckRun::currentRow() const {
  const Dataset& c = w_.cdsConsumidor;
  std::array<std::string_view, kLogConsumerFieldCount + 1> v;
  // A row being edited shows its pending values; a posted one is read in one go.
  if (c.state() == DatasetState::Browse && c.currentRow() != kNoRow)
    c.textViewsAt(c.currentRow(), rowFields_, v);
  else
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = c.textView(rowFields_[i]);
  CurrentRow row;
  std::copy_n(v.begin(), kLogConsumerFieldCount, row.log.begin());
  // kLogConsumerFields order: client, consumer, badge, external code, name, type, cost centre,
  // CPF.
  row.record = CheckedRecord{v[0], v[1], v[4], v[5], v[6], v[2], v[7], v[kLogConsumerFieldCount]};
  return row;
}

const BranchBadges& CheckRun::branchBadges() {
  if (!badges_) {
    BranchBadges& b = badges_.emplace();
    Dataset& t = w_.cdsCrachaFilial;
    if (t.active()) {
      const int badge = t.fieldIndex("CDIDCONSUMID");
      const int client = t.fieldIndex("CDCLIENTE");
      const int consumer = t.fieldIndex("CDCONSUMIDOR");
      for (RowId r : t.rowsInDefaultOrder())
        b.add(t.textViewAt(r, badge), t.textViewAt(r, client), t.textViewAt(r, consumer));
    }
  }
  return *badges_;
}

bool CheckRun::consumerTypeExists(std::string_view type) {
  if (auto it = types_.find(type); it != types_.end()) return it->second;
  const std::string key(type);
  Query& q = w_.qryTipoCons;
  q.Close();
  q.ParamByName("P_CDTIPOCONS") = key;
  q.Open();
  return types_[key] = !q.IsEmpty();
}

bool CheckRun::costCentreExists(std::string_view client, std::string_view costCentre) {
  // The client's length first, so that no two pairs share a key whatever bytes they hold.
  const std::size_t length = client.size();
  costCentreKey_.assign(reinterpret_cast<const char*>(&length), sizeof length);
  costCentreKey_.append(client);
  costCentreKey_.append(costCentre);
  if (auto it = costCentres_.find(costCentreKey_); it != costCentres_.end()) return it->second;
  Query& q = w_.qryCentCusto;
  q.Close();
  q.ParamByName("P_CDCLIENTE") = std::string(client);
  q.ParamByName("P_CDCCUSCLIE") = std::string(costCentre);
  q.Open();
  const bool found = !q.IsEmpty();
  costCentres_.emplace(costCentreKey_, found);
  return found;
}

void CheckRun::prepareBadgeCounts(const std::vector<RowId>& rows,
                                  std::function<BadgeTriple(std::size_t)> sent) {
  if (!settings_.checkRegisteredBadge) return;
  const Dataset& c = w_.cdsConsumidor;
  if (rows.empty()) return;
  // The fields keep the consumer table's sizes, so the texts travel exactly as stored.
  const int from[] = {badge_, client_, consumer_};
  std::vector<FieldDef> fields;
  for (int f : from) fields.push_back(c.fieldDef(f));
  Dataset packet("cdsVrIdentificadorLote", std::move(fields));
  packet.createDataset();
  packet.reserve(rows.size());
  const std::array<Value, 3> values;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BadgeTriple texts = sent(i);
    packet.appendRow(texts, values);
  }

  RemoteAnswer answer;
  {
    hostlib::BusyAnimation busy(6);
    answer = w_.server->getVrIdentificadorLote(packet);
    packet = Dataset();  // the texts stay with `sent`; the log grows on without a copy
    // A server of an earlier version has no such method; the record checks then ask row by
    // row. Any other failure is the user's to see, as that of every other call.
    if (!answer.ok && answer.unknownMethod) return;
    answer = hostlib::CheckResultServ(std::move(answer), true, 0);
  }
  const Dataset& t = answer.table;
  const int count = answer.hasTable ? t.findField("NRREGISTROS") : -1;
  if (count < 0)
    throw Error(
        "O servidor de aplicação respondeu a getVrIdentificadorLote sem o campo NRREGISTROS.");
  const std::vector<RowId> answered = t.rowsInDefaultOrder();
  if (answered.size() != rows.size())
    throw Error(
        fmt::format("O servidor de aplicação respondeu a getVrIdentificadorLote com {} "
                    "contagens para {} consumidores.",
                    answered.size(), rows.size()));

  badgeCounts_.clear();
  badgeCounts_.reserve(rows.size());
  for (RowId r : answered) badgeCounts_.push_back(t.valueAt(r, count).asNumber());
  RowId last = 0;
  for (RowId r : rows) last = std::max(last, r);
  packetRowOf_.assign(static_cast<std::size_t>(last) + 1, kNoRow);
  for (std::size_t i = 0; i < rows.size(); ++i) packetRowOf_[rows[i]] = static_cast<RowId>(i);
  sent_ = std::move(sent);
}

void CheckRun::releaseBadgeCounts() {
  sent_ = nullptr;
  std::vector<double>().swap(badgeCounts_);
  std::vector<RowId>().swap(packetRowOf_);
}

double CheckRun::badgeRegistrations(std::string_view badge, std::string_view client,
                                    std::string_view consumer) {
  const RowId row = w_.cdsConsumidor.currentRow();
  if (row < packetRowOf_.size() && packetRowOf_[row] != kNoRow) {
    // Only a row asked about with these very texts has its answer; any other goes per row.
    const std::size_t i = packetRowOf_[row];
    const BadgeTriple sent = sent_(i);
    if (sent[0] == badge && sent[1] == client && sent[2] == consumer) return badgeCounts_[i];
  }
  RemoteAnswer answer = hostlib::CheckResultServ(
      w_.server->getVrIdentificador(std::string(badge), std::string(client), std::string(consumer)),
      true, 0);
  Dataset& t = w_.cdsVrIdentificador;
  t.loadFrom(std::move(answer.table));
  // The packet must carry the count; an answer without rows counts none.
  const int count = t.fieldIndex("NRREGISTROS");
  if (t.isEmpty()) return 0;
  return t.value(count).asNumber();
}

}  // namespace ci::import
