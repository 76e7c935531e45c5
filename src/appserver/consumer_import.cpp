#include "appserver/consumer_import.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "appserver/clock.hpp"
#include "appserver/consumer_columns.hpp"
#include "appserver/cpf.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/text_util.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

constexpr std::size_t kListedFindings = 50;

// What stops an import. Kinds from kBadAmount on carry the consumer column in `column`.
enum class FindingKind : std::uint8_t {
  ClientEmpty,
  ConsumerEmpty,
  NameEmpty,
  TypeEmpty,
  CostCentreEmpty,
  BalanceCheckFlag,
  BadgeTwiceInBranch,
  BadgeInRegistry,
  BadgeInFile,
  DuplicateConsumer,
  UnknownClient,
  BadAmount,
  BadDate,
};

struct Finding {
  std::uint32_t row;  // position in the packet
  FindingKind kind;
  std::int16_t column = -1;
};

std::string keyOf(std::string_view client, std::string_view consumer) {
  std::string k;
  k.reserve(client.size() + consumer.size() + 1);
  k.append(client).push_back('\x1f');
  k.append(consumer);
  return k;
}

struct Registered {
  bool active = false;
  std::string badge;
};

// Reads the packet's fields by the consumer columns' names; a field the packet lacks reads empty.
class PacketReader {
 public:
  explicit PacketReader(const Dataset& t) : t_(t) {
    const auto cols = consumerColumns();
    index_.resize(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i) index_[i] = t.findField(cols[i].name);
    valid_ = t.findField("IDVALIDO");
    costCentreName_ = t.findField("NMCCUSCLIE");
  }

  // The raw text of a column of a row (the text form of a non-text field).
  std::string_view raw(RowId row, int column) const { return fieldText(row, index_[static_cast<std::size_t>(column)]); }
  // Codes are compared and stored without the blanks a fixed-width file pads them with.
  std::string code(RowId row, int column) const { return trimmed(raw(row, column)); }
  Value value(RowId row, int column) const {
    const int f = index_[static_cast<std::size_t>(column)];
    return f < 0 ? Value() : t_.valueAt(row, f);
  }
  bool invalid(RowId row) const { return trimmed(fieldText(row, valid_)) == "N"; }
  std::string costCentreName(RowId row) const { return trimmed(fieldText(row, costCentreName_)); }

 private:
  std::string_view fieldText(RowId row, int f) const {
    if (f < 0) return {};
    if (t_.fieldDef(f).type == FieldType::Text) return t_.textViewAt(row, f);
    buf_ = t_.valueAt(row, f).asText();
    return buf_;
  }

  const Dataset& t_;
  std::vector<int> index_;
  int valid_ = -1;
  int costCentreName_ = -1;
  mutable std::string buf_;
};

// The stored form of an amount: exact, rounded to the column's places, with a point.
std::optional<std::string> amountText(const Value& v, int scale, bool& bad) {
  bad = false;
  if (v.isEmpty()) return std::nullopt;
  const std::string text = trimmed(v.asText());
  if (text.empty()) return std::nullopt;
  auto d = parseDecimal(text);
  if (!d) {
    bad = true;
    return std::nullopt;
  }
  std::string out = formatDecimal(*d, scale);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

std::optional<std::string> dateText(const Value& v, bool& bad) {
  bad = false;
  try {
    switch (v.kind()) {
      case ValueKind::Empty:
        return std::nullopt;
      case ValueKind::DateTime:
        return v.asDateTime().toIso().substr(0, 10);
      case ValueKind::Text: {
        const std::string t = trimmed(v.textRef());
        if (t.empty()) return std::nullopt;
        return DateTime::parse(t).toIso().substr(0, 10);
      }
      default:
        return v.asDateTime().toIso().substr(0, 10);
    }
  } catch (const ConversionError&) {
    bad = true;
    return std::nullopt;
  }
}

class ImportRun {
 public:
  ImportRun(Database& db, const ImportSettings& settings, const Dataset& consumers,
            const ImportRequest& req)
      : db_(db), s_(db.session()), settings_(settings), req_(req), in_(consumers),
        rows_(consumers.visibleRows()) {
    const auto cols = consumerColumns();
    for (std::size_t i = 0; i < cols.size(); ++i) colIndex_[std::string(cols[i].name)] = static_cast<int>(i);
  }

  ImportCounts run() {
    readLayout();
    checkRows();
    beginWrite();
    try {
      loadRegistry();
      checkAgainstRegistry();
      checkBadgesInFile();
      if (!findings_.empty()) throw Error(findingsMessage());
      write();
      s_.commit();
    } catch (...) {
      try {
        s_.rollback();
      } catch (...) {
      }
      throw;
    }
    return counts_;
  }

 private:
  int col(const char* name) const { return colIndex_.at(name); }

  void readLayout() {
    std::string inactivate;
    soci::indicator ind = soci::i_ok;
    s_ << "SELECT IDINACONSARQIMP FROM LAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(req_.layout),
        soci::into(inactivate, ind);
    if (!s_.got_data()) throw Error(fmt::format("Layout {} não cadastrado.", req_.layout));
    inactivateAbsent_ = !(ind == soci::i_ok && trimmed(inactivate) == "N");
    std::vector<std::string> names(200);
    soci::statement st = (s_.prepare << "SELECT UPPER(NMCOLUNAIMP) FROM COLLAYOUTIMP"
                                        " WHERE CDLAYOUTIMP = :l",
                          soci::use(req_.layout), soci::into(names));
    st.execute();
    while (st.fetch()) {
      for (auto& n : names) mapped_.insert(trimmed(n));
      names.resize(200);
    }
  }

  void add(std::uint32_t row, FindingKind kind, int column = -1) {
    findings_.push_back({row, kind, static_cast<std::int16_t>(column)});
  }

  // The checks that need nothing but the file.
  void checkRows() {
    const int cClient = col("CDCLIENTE"), cConsumer = col("CDCONSUMIDOR"),
              cName = col("NMCONSUMIDOR"), cType = col("CDTIPOCONS"),
              cCost = col("CDCCUSCLIE"), cFlag = col("IDVERSALDCON"), cBadge = col("CDIDCONSUMID");
    const bool flagMapped = mapped_.count("IDVERSALDCON") > 0;
    const auto cols = consumerColumns();
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
      const RowId r = rows_[i];
      const std::string client = in_.code(r, cClient), consumer = in_.code(r, cConsumer);
      present_.insert(keyOf(client, consumer));
      if (in_.invalid(r)) {
        ++counts_.skipped;
        continue;
      }
      imported_.push_back(i);
      if (client.empty()) add(i, FindingKind::ClientEmpty);
      if (consumer.empty()) add(i, FindingKind::ConsumerEmpty);
      if (trimmed(in_.raw(r, cName)).empty()) add(i, FindingKind::NameEmpty);
      if (in_.code(r, cType).empty()) add(i, FindingKind::TypeEmpty);
      if (in_.code(r, cCost).empty()) add(i, FindingKind::CostCentreEmpty);
      const std::string flag = in_.code(r, cFlag);
      if ((flagMapped || !flag.empty()) && flag != "S" && flag != "N") {
        add(i, FindingKind::BalanceCheckFlag);
      }
      for (std::size_t c = 0; c < cols.size(); ++c) {
        bool bad = false;
        if (cols[c].kind == ColumnKind::Amount) {
          amountText(in_.value(r, static_cast<int>(c)), cols[c].scale, bad);
          if (bad) add(i, FindingKind::BadAmount, static_cast<int>(c));
        } else if (cols[c].kind == ColumnKind::Date) {
          dateText(in_.value(r, static_cast<int>(c)), bad);
          if (bad) add(i, FindingKind::BadDate, static_cast<int>(c));
        }
      }
      if (!client.empty() && !consumer.empty()) {
        auto [it, fresh] = importedKeys_.emplace(keyOf(client, consumer), i);
        if (!fresh) {
          add(i, FindingKind::DuplicateConsumer);
        }
      }
      if (!client.empty()) fileClients_.insert(client);
      const std::string badge = in_.code(r, cBadge);
      if (!badge.empty()) badgeRows_[badge].push_back(i);
    }
  }

  void beginWrite() {
    try {
      if (db_.dialect() == SqlDialect::SQLite) {
        // Take the write lock now: the checks below must see what the writes will change.
        s_ << "BEGIN IMMEDIATE";
      } else {
        s_.begin();
        s_ << "LOCK TABLE CONSUMIDOR IN SHARE ROW EXCLUSIVE MODE";
      }
    } catch (const soci::soci_error& e) {
      throw DatabaseError(e.what());
    }
  }

  void loadRegistry() {
    for (const std::string& client : fileClients_) {
      int n = 0;
      s_ << "SELECT COUNT(*) FROM CLIENTE WHERE CDCLIENTE = :c", soci::use(client), soci::into(n);
      if (n == 0) unknownClients_.insert(client);
      std::vector<std::string> branches(50);
      soci::statement st = (s_.prepare << "SELECT CDFILIAL FROM CLIENFILIAL WHERE CDCLIENTE = :c",
                            soci::use(client), soci::into(branches));
      st.execute();
      while (st.fetch()) {
        for (auto& b : branches) clientBranches_[client].insert(b);
        branches.resize(50);
      }
    }
    constexpr std::size_t kBatch = 10000;
    std::vector<std::string> cl(kBatch), co(kBatch), ac(kBatch), bd(kBatch);
    soci::statement st =
        (s_.prepare << "SELECT CDCLIENTE, CDCONSUMIDOR, IDATIVOCONS, COALESCE(CDIDCONSUMID, '')"
                       " FROM CONSUMIDOR",
         soci::into(cl), soci::into(co), soci::into(ac), soci::into(bd));
    st.execute();
    while (st.fetch()) {
      for (std::size_t i = 0; i < cl.size(); ++i) {
        const bool active = ac[i] == "S";
        std::string key = keyOf(cl[i], co[i]);
        if (active && !bd[i].empty() && badgeRows_.count(bd[i]) > 0) badgeHolders_[bd[i]].push_back(key);
        if (fileClients_.count(cl[i]) > 0) registered_.emplace(std::move(key), Registered{active, bd[i]});
      }
      for (auto* v : {&cl, &co, &ac, &bd}) v->resize(kBatch);
    }
    if (inactivateAbsent_) {
      for (const auto& [key, reg] : registered_) {
        if (reg.active && present_.count(key) == 0) toInactivate_.push_back(key);
      }
      std::sort(toInactivate_.begin(), toInactivate_.end());
    }
  }

  bool inactivated(const std::string& key) const {
    return std::binary_search(toInactivate_.begin(), toInactivate_.end(), key);
  }

  void checkAgainstRegistry() {
    const int cClient = col("CDCLIENTE"), cConsumer = col("CDCONSUMIDOR"), cBadge = col("CDIDCONSUMID");
    for (std::uint32_t i : imported_) {
      const RowId r = rows_[i];
      const std::string client = in_.code(r, cClient);
      if (!client.empty() && unknownClients_.count(client) > 0) add(i, FindingKind::UnknownClient);
      const std::string badge = in_.code(r, cBadge);
      if (badge.empty()) continue;
      auto holders = badgeHolders_.find(badge);
      if (holders == badgeHolders_.end()) continue;
      const std::string self = keyOf(client, in_.code(r, cConsumer));
      // A holder keeps its badge after the import unless this import inactivates it or brings
      // it with the file (then its badge is the file's, checked among the file's rows).
      const bool conflict = std::any_of(holders->second.begin(), holders->second.end(),
                                        [&](const std::string& h) {
                                          return h != self && !inactivated(h) &&
                                                 importedKeys_.count(h) == 0;
                                        });
      if (conflict) add(i, FindingKind::BadgeInRegistry);
    }
  }

  void checkBadgesInFile() {
    const int cClient = col("CDCLIENTE"), cConsumer = col("CDCONSUMIDOR");
    for (const auto& [badge, group] : badgeRows_) {
      if (group.size() < 2) continue;
      // How many rows of the group belong to a client of each branch.
      std::map<std::string, std::size_t> perBranch;
      std::set<std::string> keys;
      for (std::uint32_t i : group) {
        const RowId r = rows_[i];
        keys.insert(keyOf(in_.code(r, cClient), in_.code(r, cConsumer)));
        for (const std::string& b : branchesOf(in_.code(r, cClient))) ++perBranch[b];
      }
      if (keys.size() < 2) continue;  // one consumer twice: reported as a repeated consumer
      for (std::uint32_t i : group) {
        const RowId r = rows_[i];
        bool sameBranch = false;
        for (const std::string& b : branchesOf(in_.code(r, cClient))) {
          if (perBranch[b] > 1) sameBranch = true;
        }
        add(i, sameBranch ? FindingKind::BadgeTwiceInBranch : FindingKind::BadgeInFile);
      }
    }
  }

  const std::set<std::string>& branchesOf(const std::string& client) const {
    static const std::set<std::string> none;
    auto it = clientBranches_.find(client);
    return it == clientBranches_.end() ? none : it->second;
  }

  std::string findingText(const Finding& f) const {
    const RowId r = rows_[f.row];
    const std::string badge = in_.code(r, col("CDIDCONSUMID"));
    const ImportTexts& t = req_.texts;
    switch (f.kind) {
      case FindingKind::ClientEmpty: return t.clientEmpty;
      case FindingKind::ConsumerEmpty: return t.consumerEmpty;
      case FindingKind::NameEmpty: return t.nameEmpty;
      case FindingKind::TypeEmpty: return t.typeEmpty;
      case FindingKind::CostCentreEmpty: return t.costCentreEmpty;
      case FindingKind::BalanceCheckFlag: return t.balanceCheckFlag;
      case FindingKind::BadgeTwiceInBranch: return fillPlaceholder(t.badgeTwiceInBranch, badge);
      case FindingKind::BadgeInRegistry: return fillPlaceholder(t.badgeInRegistry, badge);
      case FindingKind::BadgeInFile: return fillPlaceholder(t.badgeInFile, badge);
      case FindingKind::DuplicateConsumer: return "Código do consumidor repetido no arquivo para o mesmo cliente.";
      case FindingKind::UnknownClient:
        return fmt::format("Cliente {} não cadastrado.", in_.code(r, col("CDCLIENTE")));
      case FindingKind::BadAmount:
      case FindingKind::BadDate: {
        const auto& c = consumerColumns()[static_cast<std::size_t>(f.column)];
        return fmt::format("Valor inválido em {}: '{}'.", c.name, in_.raw(r, f.column));
      }
    }
    return {};
  }

  std::string findingsMessage() {
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
      return a.row < b.row;
    });
    std::string msg = fmt::format("Importação não realizada: {} inconsistência(s) no arquivo.",
                                  findings_.size());
    const std::size_t shown = std::min(findings_.size(), kListedFindings);
    for (std::size_t k = 0; k < shown; ++k) {
      const Finding& f = findings_[k];
      std::string consumer = in_.code(rows_[f.row], col("CDCONSUMIDOR"));
      if (consumer.empty()) consumer = "(vazio)";
      msg += fmt::format("\nLinha {}, consumidor {}: {}", f.row + 1, consumer, findingText(f));
    }
    if (findings_.size() > shown) {
      msg += fmt::format("\n... e mais {} inconsistência(s).", findings_.size() - shown);
    }
    return msg;
  }

  // ---- writes ---------------------------------------------------------------------------

  void write() {
    createTypesAndCostCentres();
    hashAllPasswords();
    const std::string now = nowTimestamp();
    inactivate(now);
    upsert(now);
    const long long history = writeHistory(now);
    if (req_.adjustBalance) recordAdjustments(history);
  }

  void createTypesAndCostCentres() {
    const int cClient = col("CDCLIENTE"), cType = col("CDTIPOCONS"), cCost = col("CDCCUSCLIE");
    std::set<std::string> types;
    std::map<std::pair<std::string, std::string>, std::string> costCentres;
    for (std::uint32_t i : imported_) {
      const RowId r = rows_[i];
      types.insert(std::string(cutToChars(in_.code(r, cType), 2)));
      auto [it, fresh] = costCentres.emplace(
          std::make_pair(in_.code(r, cClient), std::string(cutToChars(in_.code(r, cCost), 10))),
          in_.costCentreName(r));
      if (!fresh && it->second.empty()) it->second = in_.costCentreName(r);
    }
    for (const std::string& t : types) {
      int n = 0;
      s_ << "SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = :t", soci::use(t), soci::into(n);
      if (n == 0) {
        const std::string name = fmt::format("Tipo {}", t);
        s_ << "INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS) VALUES (:t, :n)", soci::use(t),
            soci::use(name);
      }
    }
    for (const auto& [key, name] : costCentres) {
      int n = 0;
      s_ << "SELECT COUNT(*) FROM CCUSCLIE WHERE CDCLIENTE = :c AND CDCCUSCLIE = :cc",
          soci::use(key.first), soci::use(key.second), soci::into(n);
      if (n == 0) {
        const std::string label(cutToChars(name.empty() ? key.second : name, 40));
        s_ << "INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES (:c, :cc, :n)",
            soci::use(key.first), soci::use(key.second), soci::use(label);
      }
    }
  }

  void hashAllPasswords() {
    const auto cols = consumerColumns();
    std::vector<std::string> plain;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].kind != ColumnKind::Password) continue;
      for (std::uint32_t i : imported_) {
        std::string pw(in_.raw(rows_[i], static_cast<int>(c)));
        if (pw.empty()) continue;
        passwordSlot_[{i, static_cast<int>(c)}] = plain.size();
        plain.push_back(std::move(pw));
      }
    }
    hashPasswords(plain, {settings_.passwordOpsLimit, settings_.passwordMemLimit},
                  settings_.hashThreads);
    hashes_ = std::move(plain);
  }

  void inactivate(const std::string& now) {
    if (toInactivate_.empty()) return;
    std::string client, consumer;
    soci::statement st = (s_.prepare << "UPDATE CONSUMIDOR SET IDATIVOCONS = 'N', DTALTERACAO = :d"
                                        " WHERE CDCLIENTE = :c AND CDCONSUMIDOR = :k",
                          soci::use(now), soci::use(client), soci::use(consumer));
    for (const std::string& key : toInactivate_) {
      const auto sep = key.find('\x1f');
      client = key.substr(0, sep);
      consumer = key.substr(sep + 1);
      st.execute(true);
    }
    counts_.inactivated = static_cast<std::int64_t>(toInactivate_.size());
  }

  // Fills the bound values of a row: every consumer column in its stored form.
  void fillValues(std::uint32_t i, std::vector<std::string>& vals,
                  std::vector<soci::indicator>& inds) {
    const auto cols = consumerColumns();
    const RowId r = rows_[i];
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const int ci = static_cast<int>(c);
      std::optional<std::string> v;
      bool bad = false;
      switch (cols[c].kind) {
        case ColumnKind::Text: {
          std::string t = (c <= 1 || cols[c].name == "CDTIPOCONS" || cols[c].name == "CDCCUSCLIE" ||
                           cols[c].name == "CDIDCONSUMID" || cols[c].name == "IDVERSALDCON")
                              ? in_.code(r, ci)
                              : std::string(in_.raw(r, ci));
          if (!t.empty()) v = std::string(cutToChars(t, static_cast<std::size_t>(cols[c].size)));
          break;
        }
        case ColumnKind::Amount:
          v = amountText(in_.value(r, ci), cols[c].scale, bad);
          break;
        case ColumnKind::Date:
          v = dateText(in_.value(r, ci), bad);
          break;
        case ColumnKind::Cpf: {
          std::string t = in_.code(r, ci);
          if (isValidCpf(t)) v = t;  // an invalid CPF is stored empty
          break;
        }
        case ColumnKind::Password: {
          auto slot = passwordSlot_.find({i, ci});
          if (slot != passwordSlot_.end()) v = hashes_[slot->second];
          break;
        }
      }
      if (v) {
        vals[c] = std::move(*v);
        inds[c] = soci::i_ok;
      } else {
        vals[c].clear();
        inds[c] = soci::i_null;
      }
    }
  }

  void upsert(const std::string& now) {
    const auto cols = consumerColumns();
    std::vector<std::string> vals(cols.size());
    std::vector<soci::indicator> inds(cols.size(), soci::i_null);

    std::string insertSql = "INSERT INTO CONSUMIDOR (";
    std::string valuesSql;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      insertSql += fmt::format("{}, ", cols[c].name);
      valuesSql += cols[c].name == "IDVERSALDCON" ? "COALESCE(:IDVERSALDCON, 'S'), "
                                                  : fmt::format(":{}, ", cols[c].name);
    }
    insertSql += "IDATIVOCONS, DTINCLUSAO, DTALTERACAO) VALUES (" + valuesSql + "'S', :dti, :dta)";
    soci::details::prepare_temp_type insPrep = (s_.prepare << insertSql);
    for (std::size_t c = 0; c < cols.size(); ++c) insPrep, soci::use(vals[c], inds[c]);
    insPrep, soci::use(now), soci::use(now);
    soci::statement ins(insPrep);

    // An update writes the columns the layout reads and the ones every consumer must have;
    // the others keep what the registry holds. A password the file leaves empty stays as it is.
    std::vector<std::size_t> updCols;
    for (std::size_t c = 2; c < cols.size(); ++c) {
      const std::string name(cols[c].name);
      const bool required = name == "NMCONSUMIDOR" || name == "CDTIPOCONS" || name == "CDCCUSCLIE";
      if (required || mapped_.count(name) > 0) updCols.push_back(c);
    }
    std::string updateSql = "UPDATE CONSUMIDOR SET ";
    for (std::size_t c : updCols) {
      const std::string_view n = cols[c].name;
      if (cols[c].kind == ColumnKind::Password) {
        updateSql += fmt::format("{0} = COALESCE(:{0}, {0}), ", n);
      } else if (n == "IDVERSALDCON") {
        updateSql += fmt::format("{0} = COALESCE(:{0}, {0}), ", n);
      } else {
        updateSql += fmt::format("{0} = :{0}, ", n);
      }
    }
    updateSql += "IDATIVOCONS = 'S', DTALTERACAO = :dta WHERE CDCLIENTE = :c AND CDCONSUMIDOR = :k";
    soci::details::prepare_temp_type updPrep = (s_.prepare << updateSql);
    for (std::size_t c : updCols) updPrep, soci::use(vals[c], inds[c]);
    updPrep, soci::use(now), soci::use(vals[0], inds[0]), soci::use(vals[1], inds[1]);
    soci::statement upd(updPrep);

    const int cClient = col("CDCLIENTE"), cConsumer = col("CDCONSUMIDOR");
    isNew_.assign(rows_.size(), false);
    for (std::uint32_t i : imported_) {
      const RowId r = rows_[i];
      const bool exists = registered_.count(keyOf(in_.code(r, cClient), in_.code(r, cConsumer))) > 0;
      fillValues(i, vals, inds);
      if (exists) {
        upd.execute(true);
        ++counts_.updated;
      } else {
        ins.execute(true);
        ++counts_.inserted;
        isNew_[i] = true;
      }
    }
  }

  long long writeHistory(const std::string& now) {
    long long id = 0;
    const std::string layoutBranch = req_.layoutBranch;
    const std::string file(cutToChars(req_.file, 250));
    const std::string op(cutToChars(req_.operatorName, 50));
    const std::string seq(cutToChars(req_.tableSeq, 20));
    const long long ins = counts_.inserted, upd = counts_.updated, ina = counts_.inactivated,
                    skip = counts_.skipped;
    soci::indicator branchInd = layoutBranch.empty() ? soci::i_null : soci::i_ok;
    s_ << "INSERT INTO HISTIMPCONS (NMOPERADOR, DTIMPORTACAO, CDLAYOUTIMP, NMARQLAYIMP, CDFILIAL,"
          " NRSEQTABELAY, NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS, NRIGNORADOS)"
          " VALUES (:o, :d, :l, :f, :b, :s, :n1, :n2, :n3, :n4) RETURNING NRIMPORTACAO",
        soci::use(op), soci::use(now), soci::use(req_.layout), soci::use(file),
        soci::use(layoutBranch, branchInd), soci::use(seq), soci::use(ins), soci::use(upd),
        soci::use(ina), soci::use(skip), soci::into(id);
    return id;
  }

  void recordAdjustments(long long history) {
    const std::string day = tomorrowDate();
    std::string client, consumer;
    soci::statement st =
        (s_.prepare << "INSERT INTO AJUSALDOPEND (NRIMPORTACAO, CDCLIENTE, CDCONSUMIDOR,"
                       " VRAJUSALDO, DTMOVIMENTO, IDPROCESSADO)"
                       " SELECT :h, CDCLIENTE, CDCONSUMIDOR, VRMESUBCONS, :d, 'N' FROM CONSUMIDOR"
                       " WHERE CDCLIENTE = :c AND CDCONSUMIDOR = :k",
         soci::use(history), soci::use(day), soci::use(client), soci::use(consumer));
    for (std::uint32_t i : imported_) {
      if (req_.adjustNewOnly && !isNew_[i]) continue;
      client = in_.code(rows_[i], col("CDCLIENTE"));
      consumer = in_.code(rows_[i], col("CDCONSUMIDOR"));
      st.execute(true);
    }
  }

  Database& db_;
  soci::session& s_;
  const ImportSettings& settings_;
  const ImportRequest& req_;
  PacketReader in_;
  std::vector<RowId> rows_;
  std::unordered_map<std::string, int> colIndex_;

  bool inactivateAbsent_ = true;
  std::unordered_set<std::string> mapped_;
  std::vector<Finding> findings_;
  std::vector<std::uint32_t> imported_;                            // rows to write
  std::unordered_set<std::string> present_;                        // every key of the file
  std::unordered_map<std::string, std::uint32_t> importedKeys_;    // key -> first row
  std::set<std::string> fileClients_;
  std::set<std::string> unknownClients_;
  std::unordered_map<std::string, std::set<std::string>> clientBranches_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> badgeRows_;
  std::unordered_map<std::string, std::vector<std::string>> badgeHolders_;
  std::unordered_map<std::string, Registered> registered_;
  std::vector<std::string> toInactivate_;
  std::map<std::pair<std::uint32_t, int>, std::size_t> passwordSlot_;
  std::vector<std::string> hashes_;
  std::vector<bool> isNew_;
  ImportCounts counts_;
};

}  // namespace

ImportCounts importConsumers(Database& db, const ImportSettings& settings,
                             const Dataset& consumers, const ImportRequest& request) {
  try {
    return ImportRun(db, settings, consumers, request).run();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("Importação não realizada: {}", e.what()));
  }
}

}  // namespace ci::server
