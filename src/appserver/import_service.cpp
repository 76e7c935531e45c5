/*
 * Answers the import screen's calls with parameterised queries and runs or simulates the import
 * itself. The look-ups bind their arguments to SQL and let queryTable shape the rows into a
 * Dataset. An import takes another path: its many arguments are gathered into one ImportRequest,
 * which goes to importConsumers, by way of importOnce when a key came with it, or to
 * simulateImport when nothing may be written. An import's counts travel back as a packet of one
 * row. The service works on the settings copied when it was built, so a later change in
 * SERVERSETTING does not reach it.
 */
#include "appserver/import_service.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <charconv>

#include "appserver/consumer_import.hpp"
#include "appserver/import_journal.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/sql_table.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"
#include "platform/remote_tables.hpp"

namespace ci::server {

namespace {

// "T" (and the empty text, which no branch is) means every branch.
bool allBranches(const std::string& branch) { return trim(branch).empty() || trim(branch) == "T"; }

// A table sequence travels as text; the layout tables number them.
std::optional<std::string> sequenceParam(const std::string& tableSeq) {
  // The whole trimmed text has to be one int: "12a" stops the parse at the "a", which leaves p
  // short of the end, and an empty text or a number beyond the range of int is refused as well.
  const std::string t(trim(tableSeq));
  int n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
    throw Error(fmt::format("Sequência de tabela do layout inválida: '{}'.", tableSeq));
  }
  // Writing the parsed number back drops blanks and leading zeros, so " 02 " and "2" are bound as
  // the same text.
  return std::to_string(n);
}

// A missing row or a NULL value gives the fallback. A stored blank, a sign or trailing letters
// throw instead, so "64M" does not pass as 64 and "-1" does not wrap to a huge number.
std::uint64_t settingNumber(soci::session& s, const char* name, std::uint64_t fallback) {
  std::string value;
  soci::indicator ind = soci::i_ok;
  // SOCI's use() keeps a reference to what it binds, so the name has to be a std::string that
  // lives until the statement has run.
  const std::string key = name;
  s << "SELECT DSVALOR FROM SERVERSETTING WHERE NMSETTING = :n", soci::use(key),
      soci::into(value, ind);
  if (!s.got_data() || ind == soci::i_null) return fallback;
  const std::string t(trim(value));
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
    throw Error(
        fmt::format("A configuração {} do servidor não é um número inteiro: '{}'.", name, value));
  }
  return n;
}

}  // namespace

// Starts from the defaults of the struct, overwrites them with what the table holds and checks the
// result afterwards, so a default password cost is held to the same minimum as a stored one.
ImportSettings readImportSettings(Database& db) {
  ImportSettings st;
  const PasswordCost min = minimumPasswordCost();
  // These two stay in 64 bits until their range is checked. Narrowed first, a stored wait of
  // 4294967301 would wrap to 5 in a 32-bit unsigned and pass the limit.
  std::uint64_t lockWait = st.lockWaitSeconds;
  std::uint64_t undo = 1;
  // Only SOCI's failures become a DatabaseError here; the Error that settingNumber throws for a
  // malformed value keeps its own text, which names the setting.
  try {
    soci::session& s = db.session();
    st.passwordOpsLimit = settingNumber(s, "pwhash.opslimit", st.passwordOpsLimit);
    st.passwordMemLimit = settingNumber(s, "pwhash.memlimit", st.passwordMemLimit);
    st.hashThreads = static_cast<unsigned>(settingNumber(s, "pwhash.threads", st.hashThreads));
    lockWait = settingNumber(s, "import.lockwait", st.lockWaitSeconds);
    st.sqliteCacheLimit = settingNumber(s, "sqlite.cachelimit", st.sqliteCacheLimit);
    undo = settingNumber(s, "import.undo", 1);
  } catch (const soci::soci_error& e) {
    throw DatabaseError(
        fmt::format("falha ao ler as configurações do servidor (SERVERSETTING): {}", e.what()));
  }
  if (st.passwordOpsLimit < min.opsLimit) {
    throw Error(
        fmt::format("A configuração pwhash.opslimit do servidor vale {}, abaixo do mínimo, {}.",
                    st.passwordOpsLimit, min.opsLimit));
  }
  if (st.passwordMemLimit < min.memLimit) {
    throw Error(
        fmt::format("A configuração pwhash.memlimit do servidor vale {}, abaixo do mínimo, {}.",
                    st.passwordMemLimit, min.memLimit));
  }
  if (lockWait > ImportSettings::kMaxLockWaitSeconds) {
    throw Error(
        fmt::format("A configuração import.lockwait do servidor vale {} s, acima do máximo, {} s.",
                    lockWait, ImportSettings::kMaxLockWaitSeconds));
  }
  // The number is unsigned, so this test leaves exactly 0 and 1, which the comparison with 1
  // further down turns into false and true.
  if (undo > 1) {
    throw Error(fmt::format(
        "A configuração import.undo do servidor vale {}; use 1 (guardar o necessário para "
        "desfazer as importações) ou 0.",
        undo));
  }
  // At most 86400 by now, so the cast loses nothing.
  st.lockWaitSeconds = static_cast<unsigned>(lockWait);
  st.keepBeforeImages = undo == 1;
  return st;
}

Dataset countsPacket(const ImportCounts& c) {
  // The first four fields are the answer's since its first version; the ones after them are
  // extra fields that a caller reading only those ignores.
  Dataset t("cdsResultado", {FieldDef::number("NRINSERIDOS"), FieldDef::number("NRATUALIZADOS"),
                             FieldDef::number("NRINATIVADOS"), FieldDef::number("NRIGNORADOS"),
                             FieldDef::number("NRAJUSTES"), FieldDef::number("NRIMPORTACAO")});
  t.createDataset();
  t.append();
  int f = 0;
  // setValue goes by position, so this list must keep the order of the fields above: f = 0 puts
  // inserted into NRINSERIDOS and f = 5 puts importNumber into NRIMPORTACAO. A double holds whole
  // numbers exactly up to 2^53.
  for (std::int64_t n :
       {c.inserted, c.updated, c.inactivated, c.skipped, c.adjustments, c.importNumber})
    t.setValue(f++, Value(static_cast<double>(n)));
  t.post();
  t.first();
  return t;
}

// The inverse of countsPacket, but it reads by field name, so extra fields or another order in the
// packet do no harm.
ImportCounts countsFromPacket(const Dataset& packet) {
  // Going to the first row moves the packet's cursor, hence the cast; the caller's packet is left
  // standing on its first row.
  Dataset& t = const_cast<Dataset&>(packet);
  ImportCounts c;
  // A packet without rows gives all counts as zero, the same as an import that did nothing, so a
  // caller who must tell the two apart has to look at the packet first.
  if (t.isEmpty()) return c;
  t.first();
  c.inserted = t.value("NRINSERIDOS").asInteger();
  c.updated = t.value("NRATUALIZADOS").asInteger();
  c.inactivated = t.value("NRINATIVADOS").asInteger();
  c.skipped = t.value("NRIGNORADOS").asInteger();
  // The two later fields may be absent from an answer in the first format; findField is then
  // negative and the count keeps its 0.
  if (t.findField("NRAJUSTES") >= 0) c.adjustments = t.value("NRAJUSTES").asInteger();
  if (t.findField("NRIMPORTACAO") >= 0) c.importNumber = t.value("NRIMPORTACAO").asInteger();
  return c;
}

// The settings are copied, but the database and the journal are held by reference and pointer, so
// both must outlive the service. The journal may be null.
ImportService::ImportService(Database& db, ImportSettings settings, ImportJournal* journal)
    : db_(db), settings_(settings), journal_(journal) {}

// The null filter makes a branch without a default come back as an empty Dataset instead of a row
// with an empty value, so the caller has one case to test; getDefLayout works the same way.
Dataset ImportService::getDefCliente(const std::string& branch) {
  return queryTable(db_.session(),
                    "SELECT DSDEFACOLLAY FROM PARAFILIAL WHERE CDFILIAL = :b"
                    " AND DSDEFACOLLAY IS NOT NULL",
                    {std::string(trim(branch))}, "cdsDefCliente",
                    {FieldDef::text("DSDEFACOLLAY", 30)});
}

Dataset ImportService::getParaVend(const std::string& branch) {
  return queryTable(db_.session(), "SELECT IDAJUSALDIMPCON FROM PARAVEND WHERE CDFILIAL = :b",
                    {std::string(trim(branch))}, "cdsParaVend",
                    {FieldDef::text("IDAJUSALDIMPCON", 1)});
}

Dataset ImportService::getDefLayout(const std::string& branch) {
  return queryTable(db_.session(),
                    "SELECT CDLAYOUTIMP FROM PARAFILIAL WHERE CDFILIAL = :b"
                    " AND CDLAYOUTIMP IS NOT NULL",
                    {std::string(trim(branch))}, "cdsDefLayout",
                    {FieldDef::text("CDLAYOUTIMP", 10)});
}

Dataset ImportService::getLayoutImp(const std::string& layout, const std::string& listFlag,
                                    std::string& branch) {
  // The condition that is always true lets each optional one below start with AND, whichever of
  // them is present.
  std::string sql =
      "SELECT CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM, IDINACONSARQIMP,"
      " CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ, IDCODIFARQ FROM LAYOUTIMP WHERE 1 = 1";
  // The parameters must be added in the order in which their placeholders enter the text. With
  // listFlag "N", layout "5 " and branch "01" the query ends in :l and then :b, and the list is
  // {"5", "01"}.
  std::vector<SqlParam> params;
  if (listFlag != "T") {
    sql += " AND CDLAYOUTIMP = :l";
    params.emplace_back(std::string(trim(layout)));
  }
  // The branch is only read here, although the signature would let the method overwrite it.
  if (!allBranches(branch)) {
    sql += " AND CDFILIAL = :b";
    params.emplace_back(std::string(trim(branch)));
  }
  sql += " ORDER BY CDLAYOUTIMP";
  return queryTable(db_.session(), sql, params, "cdsLayout", remote_tables::layoutHeaderFields());
}

Dataset ImportService::getTabLayoutImp(const std::string& layout) {
  return queryTable(db_.session(),
                    "SELECT NMARQLAYIMP, CDLAYOUTIMP, NRSEQTABELAY FROM TABLAYOUTIMP"
                    " WHERE CDLAYOUTIMP = :l ORDER BY NRSEQTABELAY",
                    {std::string(trim(layout))}, "cdsArquivo", remote_tables::layoutFileFields());
}

// The sort goes by table sequence first because column sequences are read within their table:
// column 1 of table 2 comes after column 9 of table 1.
Dataset ImportService::getColLayoutImp(const std::string& layout) {
  return queryTable(
      db_.session(),
      "SELECT CDLAYOUTIMP, NRSEQTABELAY, IDFUNARQLAY, NRSEQCOLULAY, NRPOSICOLLAY, NRTAMCOLLAY,"
      " NRCASASDECIM, DSDEFACOLLAY, IDGERSEQCOLU, IDTDADCOLLAY, IDGERCODCOLU, CDFRMTCOLLAY,"
      " NMTABELAIMP, NMCOLUNAIMP, DSCONCATESQ, DSCONCATDIR FROM COLLAYOUTIMP"
      " WHERE CDLAYOUTIMP = :l ORDER BY NRSEQTABELAY, NRSEQCOLULAY",
      {std::string(trim(layout))}, "cdsDescLayout", remote_tables::layoutColumnFields());
}

// sequenceParam runs while the parameters are built, so a sequence that is no number throws before
// the database is asked.
Dataset ImportService::getValLayout(const std::string& layout, const std::string& tableSeq) {
  return queryTable(db_.session(),
                    "SELECT CDLAYOUTIMP, NRSEQTABELAY, NRSEQVALLAY, NRPOSINIVALLAY, NRTAMVALLAY,"
                    " DSVALVALLAY FROM VALLAYOUTIMP WHERE CDLAYOUTIMP = :l AND NRSEQTABELAY = :s"
                    " ORDER BY NRSEQVALLAY",
                    {std::string(trim(layout)), sequenceParam(tableSeq)}, "cdsValLayout",
                    remote_tables::layoutValueFields());
}

// Only the presence of rows matters to a caller who asks whether the client code is read from the
// file; UPPER makes the answer independent of how the layout spells the column.
Dataset ImportService::getValLayoutCli(const std::string& layout, const std::string& tableSeq) {
  return queryTable(db_.session(),
                    "SELECT CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NMCOLUNAIMP FROM COLLAYOUTIMP"
                    " WHERE CDLAYOUTIMP = :l AND NRSEQTABELAY = :s"
                    " AND UPPER(NMCOLUNAIMP) = 'CDCLIENTE' ORDER BY NRSEQCOLULAY",
                    {std::string(trim(layout)), sequenceParam(tableSeq)}, "cdsValLayoutCli",
                    {FieldDef::text("CDLAYOUTIMP", 10), FieldDef::text("NRSEQTABELAY", 10),
                     FieldDef::text("NRSEQCOLULAY", 10), FieldDef::text("NMCOLUNAIMP", 30)});
}

// Sorted by external code first, so several clients that share one code stand next to each other
// in the result.
Dataset ImportService::getCodExternoImp(const std::string& branch) {
  std::string sql = "SELECT CDCLIENTE, CDEXCLIENTEIMP FROM CLIENTEIMP";
  std::vector<SqlParam> params;
  if (!allBranches(branch)) {
    sql += " WHERE CDFILIAL = :b";
    params.emplace_back(std::string(trim(branch)));
  }
  sql += " ORDER BY CDEXCLIENTEIMP, CDCLIENTE";
  return queryTable(db_.session(), sql, params, "cdsCodExternoImp",
                    remote_tables::externalClientCodeFields());
}

Dataset ImportService::getBuscaParamValorNeg(const std::string& branch) {
  Dataset t = queryTable(db_.session(), "SELECT IDIMPBLOLANCNEG FROM PARAVEND WHERE CDFILIAL = :b",
                         {std::string(trim(branch))}, "cdsBuscaParamValorNeg",
                         {FieldDef::text("IDIMPBLOLANCNEG", 1)});
  // The loader needs the row: a branch without parameters stores debit limits as they come.
  if (t.isEmpty()) {
    // Only a missing row is made up here. A row that exists with a null value goes back as it was
    // read, so a reader has to cope with an empty text too.
    t.append();
    t.setText(0, "N");
    t.post();
    t.first();
  }
  return t;
}

Dataset ImportService::getCrachaFilial(std::string& branch) {
  // A null badge and an empty one both mean that the consumer holds none, so both are filtered
  // out.
  std::string sql =
      "SELECT C.CDIDCONSUMID, C.CDCLIENTE, C.CDCONSUMIDOR FROM CONSUMIDOR C"
      " WHERE C.IDATIVOCONS = 'S' AND C.CDIDCONSUMID IS NOT NULL AND C.CDIDCONSUMID <> ''";
  std::vector<SqlParam> params;
  // Without a branch the association is not looked at, so consumers of a client that has no
  // CLIENFILIAL row are listed as well.
  if (!allBranches(branch)) {
    // EXISTS rather than a join keeps one row per consumer even if several CLIENFILIAL rows were
    // to match the client.
    sql +=
        " AND EXISTS (SELECT 1 FROM CLIENFILIAL CF WHERE CF.CDCLIENTE = C.CDCLIENTE"
        " AND CF.CDFILIAL = :b)";
    params.emplace_back(std::string(trim(branch)));
  }
  sql += " ORDER BY C.CDIDCONSUMID, C.CDCLIENTE, C.CDCONSUMIDOR";
  return queryTable(db_.session(), sql, params, "cdsCrachaFilial",
                    {FieldDef::text("CDIDCONSUMID", 21), FieldDef::text("CDCLIENTE", 21),
                     FieldDef::text("CDCONSUMIDOR", 21)});
}

Dataset ImportService::getVrIdentificador(const std::string& badge, const std::string& client,
                                          const std::string& consumer) {
  // The codes are taken as the import takes them, so that a badge this count finds taken is
  // one the import refuses, and the other way round; an empty badge is no badge.
  const std::string heldBadge(codeView(badge));
  if (heldBadge.empty()) {
    // Built by hand with the name and field of the query's answer, so the caller reads both alike.
    // Without this exit the query would count consumers stored with an empty badge as holders.
    Dataset t("cdsVrIdentificador", {FieldDef::number("NRREGISTROS")});
    t.createDataset();
    t.append();
    t.setValue(0, Value(0.0));
    t.post();
    t.first();
    return t;
  }
  // The OR leaves out just the consumer who is asking. If consumer 7 of client 1 holds the badge,
  // asking as that consumer gives 0, while asking as consumer 7 of client 2, or as consumer 8 of
  // client 1, gives 1.
  return queryTable(db_.session(),
                    "SELECT COUNT(*) FROM CONSUMIDOR WHERE IDATIVOCONS = 'S'"
                    " AND CDIDCONSUMID = :badge"
                    " AND (CDCLIENTE <> :client OR CDCONSUMIDOR <> :consumer)",
                    {heldBadge, std::string(codeView(client)), std::string(codeView(consumer))},
                    "cdsVrIdentificador", {FieldDef::number("NRREGISTROS")});
}

// The field name is bound as it comes, without trimming, so surrounding blanks would make it match
// nothing; letter case is levelled on both sides by UPPER.
bool ImportService::getExistLayout(const std::string& layout, const std::string& field) {
  Dataset t = queryTable(db_.session(),
                         "SELECT COUNT(*) FROM COLLAYOUTIMP WHERE CDLAYOUTIMP = :l"
                         " AND UPPER(NMCOLUNAIMP) = UPPER(:f)",
                         {std::string(trim(layout)), field}, "", {FieldDef::number("N")});
  return !t.isEmpty() && t.value(0).asNumber() > 0;
}

namespace {

ImportRequest importRequest(const std::string& layout, const std::string& file,
                            const std::string& clientParam, const std::string& txtClientEmpty,
                            const std::string& txtConsumerEmpty, const std::string& txtNameEmpty,
                            const std::string& txtTypeEmpty, const std::string& txtCostCentreEmpty,
                            const std::string& txtBalanceCheckFlag,
                            const std::string& txtBadgeTwiceInBranch,
                            const std::string& txtBadgeInRegistry,
                            const std::string& txtBadgeInFile, const std::string& layoutBranch,
                            const std::string& branchMode, const std::string& tableSeq,
                            const std::string& adjust, bool newOnly,
                            const std::string& operatorName) {
  // Both setConsumidor and simulaConsumidor build their request here, so a simulation sees the
  // same trimmed codes and flags as the import it foretells. A new argument that affects the
  // outcome belongs here, not in one of the two.
  ImportRequest req;
  req.layout = trim(layout);
  req.file = file;
  req.clientParam = clientParam;
  // These are filled by position, and all nine are strings, so the compiler would not notice two
  // of them swapped.
  req.texts = {txtClientEmpty,        txtConsumerEmpty,   txtNameEmpty,
               txtTypeEmpty,          txtCostCentreEmpty, txtBalanceCheckFlag,
               txtBadgeTwiceInBranch, txtBadgeInRegistry, txtBadgeInFile};
  req.layoutBranch = trim(layoutBranch);
  req.branchMode = branchMode;
  req.tableSeq = trim(tableSeq);
  // Only a plain "S" turns the adjustment on; "s", "S " and an empty text leave it off.
  req.adjustBalance = adjust == "S";
  req.adjustNewOnly = newOnly;
  req.operatorName = operatorName;
  return req;
}

// "READ;LOADED;FILTERED", three whole numbers with READ = LOADED + FILTERED; empty: not sent.
std::optional<LineAccount> lineAccountFrom(const std::string& text) {
  if (text.empty()) return std::nullopt;
  long long n[3] = {};
  bool good = true;
  std::string_view rest = text;
  for (int k = 0; k < 3 && good; ++k) {
    // The first two numbers end at a semicolon and the third takes all that is left. In "10;8;2;1"
    // the third part is "2;1", whose parse stops at the semicolon, so a fourth number is refused;
    // "10;8" has no second semicolon and fails here.
    const std::size_t cut = k < 2 ? rest.find(';') : rest.size();
    if (cut == std::string_view::npos) {
      good = false;
      break;
    }
    const std::string_view part = rest.substr(0, cut);
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n[k]);
    // All conditions are needed: from_chars accepts a minus sign and stops quietly at the first
    // character it cannot use, so the sign and the end of the part are tested apart.
    good = !part.empty() && ec == std::errc() && ptr == part.data() + part.size() && n[k] >= 0;
    // For the last part cut + 1 is one more than the text has left, and remove_prefix must not go
    // beyond the end, hence the minimum.
    rest.remove_prefix(std::min(rest.size(), cut + 1));
  }
  // "10;8;2" passes since 10 = 8 + 2; "10;8;1" is refused, because one line would be unaccounted
  // for.
  if (!good || n[0] != n[1] + n[2])
    throw Error(fmt::format(
        "Contagem de linhas inválida: '{}' (esperado: lidas;carregadas;filtradas, com lidas = "
        "carregadas + filtradas).",
        text));
  return LineAccount{n[0], n[1], n[2]};
}

}  // namespace

Dataset ImportService::setConsumidor(
    const Dataset& consumers, const std::string& layout, const std::string& file,
    std::string& clientParam, const std::string& txtClientEmpty,
    const std::string& txtConsumerEmpty, const std::string& txtNameEmpty,
    const std::string& txtTypeEmpty, const std::string& txtCostCentreEmpty,
    const std::string& txtBalanceCheckFlag, const std::string& txtBadgeTwiceInBranch,
    const std::string& txtBadgeInRegistry, const std::string& txtBadgeInFile,
    const std::string& layoutBranch, std::string& branchMode, const std::string& tableSeq,
    const std::string& adjust, bool newOnly, const std::string& operatorName,
    const std::string& importKey, const std::string& lineAccount) {
  // The key and the line account are read before anything else, so a line account that cannot be
  // parsed throws before an import starts or a key is taken up.
  const std::string key = importKeyFrom(importKey);
  const std::optional<LineAccount> lines = lineAccountFrom(lineAccount);
  ImportRequest req = importRequest(
      layout, file, clientParam, txtClientEmpty, txtConsumerEmpty, txtNameEmpty, txtTypeEmpty,
      txtCostCentreEmpty, txtBalanceCheckFlag, txtBadgeTwiceInBranch, txtBadgeInRegistry,
      txtBadgeInFile, layoutBranch, branchMode, tableSeq, adjust, newOnly, operatorName);
  req.importKey = key;
  req.lines = lines;
  // Without a key there is nothing to recognise a repeated call by, so each such call imports
  // again.
  if (key.empty())
    return countsPacket(importConsumers(db_, settings_, consumers, req, checkpointer_));
  // The import is handed over as a function so that importOnce can answer a repeated key without
  // running it. The lambda captures by reference and must therefore run before this method
  // returns.
  return countsPacket(importOnce(db_, journal_, key, [&] {
    return importConsumers(db_, settings_, consumers, req, checkpointer_);
  }));
}

Dataset ImportService::getSituacaoImportacao(const std::string& importKey) {
  const std::string key = importKeyFrom(importKey);
  // setConsumidor takes an empty key as "no key", but here there would be nothing to look up, so
  // it is an error.
  if (key.empty()) throw Error("Informe a chave da importação.");
  return statusPacket(importStatus(db_, journal_, key));
}

Dataset ImportService::simulaConsumidor(
    const Dataset& consumers, const std::string& layout, const std::string& file,
    std::string& clientParam, const std::string& txtClientEmpty,
    const std::string& txtConsumerEmpty, const std::string& txtNameEmpty,
    const std::string& txtTypeEmpty, const std::string& txtCostCentreEmpty,
    const std::string& txtBalanceCheckFlag, const std::string& txtBadgeTwiceInBranch,
    const std::string& txtBadgeInRegistry, const std::string& txtBadgeInFile,
    const std::string& layoutBranch, std::string& branchMode, const std::string& tableSeq,
    const std::string& adjust, bool newOnly, const std::string& operatorName) {
  // No import key and no line account are set: both exist to be stored with the history row, and a
  // simulation stores none. The checkpointer is left out for the same reason.
  const ImportRequest req = importRequest(
      layout, file, clientParam, txtClientEmpty, txtConsumerEmpty, txtNameEmpty, txtTypeEmpty,
      txtCostCentreEmpty, txtBalanceCheckFlag, txtBadgeTwiceInBranch, txtBadgeInRegistry,
      txtBadgeInFile, layoutBranch, branchMode, tableSeq, adjust, newOnly, operatorName);
  return simulateImport(db_, settings_, consumers, req);
}

}  // namespace ci::server
