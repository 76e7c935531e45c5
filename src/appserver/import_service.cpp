#include "appserver/import_service.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <charconv>

#include "appserver/consumer_import.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/sql_table.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

// "T" (and the empty text, which no branch is) means every branch.
bool allBranches(const std::string& branch) {
  return trimmed(branch).empty() || trimmed(branch) == "T";
}

std::vector<FieldDef> layoutHeaderFields() {
  std::vector<FieldDef> f = {textField("CDLAYOUTIMP", 10),     textField("NMLAYOUTIMP", 50),
                             textField("IDSEPARCAMPO", 1),     textField("IDCARACDELIM", 1),
                             textField("IDINACONSARQIMP", 1),  textField("CDFILIAL", 4),
                             textField("IDPARALISAIMPARQ", 1), textField("IDREMOVEZEROESQ", 1),
                             textField("IDCODIFARQ", 10)};
  f[0].title = "Código";
  f[0].displayWidth = 12;
  f[1].title = "Nome";
  f[1].displayWidth = 35;
  f[5].title = "Filial";
  f[5].displayWidth = 6;
  for (int i : {2, 3, 4, 6, 7, 8}) f[static_cast<std::size_t>(i)].visible = false;
  return f;
}

// A table sequence travels as text; the layout tables number them.
std::optional<std::string> sequenceParam(const std::string& tableSeq) {
  const std::string t = trimmed(tableSeq);
  int n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
    throw Error(fmt::format("Sequência de tabela do layout inválida: '{}'.", tableSeq));
  }
  return std::to_string(n);
}

std::uint64_t settingNumber(soci::session& s, const char* name, std::uint64_t fallback) {
  std::string value;
  soci::indicator ind = soci::i_ok;
  const std::string key = name;
  s << "SELECT DSVALOR FROM SERVERSETTING WHERE NMSETTING = :n", soci::use(key),
      soci::into(value, ind);
  if (!s.got_data() || ind == soci::i_null) return fallback;
  const std::string t = trimmed(value);
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
    throw Error(
        fmt::format("A configuração {} do servidor não é um número inteiro: '{}'.", name, value));
  }
  return n;
}

}  // namespace

ImportSettings readImportSettings(Database& db) {
  ImportSettings st;
  const PasswordCost min = minimumPasswordCost();
  try {
    soci::session& s = db.session();
    st.passwordOpsLimit = settingNumber(s, "pwhash.opslimit", st.passwordOpsLimit);
    st.passwordMemLimit = settingNumber(s, "pwhash.memlimit", st.passwordMemLimit);
    st.hashThreads = static_cast<unsigned>(settingNumber(s, "pwhash.threads", st.hashThreads));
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
  return st;
}

Dataset countsPacket(const ImportCounts& c) {
  Dataset t("cdsResultado", {floatField("NRINSERIDOS"), floatField("NRATUALIZADOS"),
                             floatField("NRINATIVADOS"), floatField("NRIGNORADOS")});
  t.createDataset();
  t.append();
  t.setValue(0, Value(static_cast<double>(c.inserted)));
  t.setValue(1, Value(static_cast<double>(c.updated)));
  t.setValue(2, Value(static_cast<double>(c.inactivated)));
  t.setValue(3, Value(static_cast<double>(c.skipped)));
  t.post();
  t.first();
  return t;
}

ImportCounts countsFromPacket(const Dataset& packet) {
  Dataset& t = const_cast<Dataset&>(packet);
  ImportCounts c;
  if (t.isEmpty()) return c;
  t.first();
  c.inserted = t.value("NRINSERIDOS").asInteger();
  c.updated = t.value("NRATUALIZADOS").asInteger();
  c.inactivated = t.value("NRINATIVADOS").asInteger();
  c.skipped = t.value("NRIGNORADOS").asInteger();
  return c;
}

ImportService::ImportService(Database& db, ImportSettings settings)
    : db_(db), settings_(settings) {}

Dataset ImportService::getDefCliente(const std::string& branch) {
  return queryTable(db_.session(),
                    "SELECT DSDEFACOLLAY FROM PARAFILIAL WHERE CDFILIAL = :b"
                    " AND DSDEFACOLLAY IS NOT NULL",
                    {trimmed(branch)}, "cdsDefCliente", {textField("DSDEFACOLLAY", 30)});
}

Dataset ImportService::getParaVend(const std::string& branch) {
  return queryTable(db_.session(), "SELECT IDAJUSALDIMPCON FROM PARAVEND WHERE CDFILIAL = :b",
                    {trimmed(branch)}, "cdsParaVend", {textField("IDAJUSALDIMPCON", 1)});
}

Dataset ImportService::getDefLayout(const std::string& branch) {
  return queryTable(db_.session(),
                    "SELECT CDLAYOUTIMP FROM PARAFILIAL WHERE CDFILIAL = :b"
                    " AND CDLAYOUTIMP IS NOT NULL",
                    {trimmed(branch)}, "cdsDefLayout", {textField("CDLAYOUTIMP", 10)});
}

Dataset ImportService::getLayoutImp(const std::string& layout, const std::string& listFlag,
                                    std::string& branch) {
  std::string sql =
      "SELECT CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM, IDINACONSARQIMP,"
      " CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ, IDCODIFARQ FROM LAYOUTIMP WHERE 1 = 1";
  std::vector<SqlParam> params;
  if (listFlag != "T") {
    sql += " AND CDLAYOUTIMP = :l";
    params.emplace_back(trimmed(layout));
  }
  if (!allBranches(branch)) {
    sql += " AND CDFILIAL = :b";
    params.emplace_back(trimmed(branch));
  }
  sql += " ORDER BY CDLAYOUTIMP";
  return queryTable(db_.session(), sql, params, "cdsLayout", layoutHeaderFields());
}

Dataset ImportService::getTabLayoutImp(const std::string& layout) {
  return queryTable(
      db_.session(),
      "SELECT NMARQLAYIMP, CDLAYOUTIMP, NRSEQTABELAY FROM TABLAYOUTIMP"
      " WHERE CDLAYOUTIMP = :l ORDER BY NRSEQTABELAY",
      {trimmed(layout)}, "cdsArquivo",
      {textField("NMARQLAYIMP", 250), textField("CDLAYOUTIMP", 20), textField("NRSEQTABELAY", 20)});
}

Dataset ImportService::getColLayoutImp(const std::string& layout) {
  return queryTable(
      db_.session(),
      "SELECT CDLAYOUTIMP, NRSEQTABELAY, IDFUNARQLAY, NRSEQCOLULAY, NRPOSICOLLAY, NRTAMCOLLAY,"
      " NRCASASDECIM, DSDEFACOLLAY, IDGERSEQCOLU, IDTDADCOLLAY, IDGERCODCOLU, CDFRMTCOLLAY,"
      " NMTABELAIMP, NMCOLUNAIMP, DSCONCATESQ, DSCONCATDIR FROM COLLAYOUTIMP"
      " WHERE CDLAYOUTIMP = :l ORDER BY NRSEQTABELAY, NRSEQCOLULAY",
      {trimmed(layout)}, "cdsDescLayout",
      {textField("CDLAYOUTIMP", 10), textField("NRSEQTABELAY", 10), textField("IDFUNARQLAY", 3),
       textField("NRSEQCOLULAY", 10), floatField("NRPOSICOLLAY"), floatField("NRTAMCOLLAY"),
       floatField("NRCASASDECIM"), textField("DSDEFACOLLAY", 50), textField("IDGERSEQCOLU", 1),
       textField("IDTDADCOLLAY", 1), textField("IDGERCODCOLU", 1), textField("CDFRMTCOLLAY", 3),
       textField("NMTABELAIMP", 30), textField("NMCOLUNAIMP", 30), textField("DSCONCATESQ", 50),
       textField("DSCONCATDIR", 50)});
}

Dataset ImportService::getValLayout(const std::string& layout, const std::string& tableSeq) {
  return queryTable(db_.session(),
                    "SELECT CDLAYOUTIMP, NRSEQTABELAY, NRSEQVALLAY, NRPOSINIVALLAY, NRTAMVALLAY,"
                    " DSVALVALLAY FROM VALLAYOUTIMP WHERE CDLAYOUTIMP = :l AND NRSEQTABELAY = :s"
                    " ORDER BY NRSEQVALLAY",
                    {trimmed(layout), sequenceParam(tableSeq)}, "cdsValLayout",
                    {textField("CDLAYOUTIMP", 20), textField("NRSEQTABELAY", 20),
                     textField("NRSEQVALLAY", 20), textField("NRPOSINIVALLAY", 20),
                     textField("NRTAMVALLAY", 20), textField("DSVALVALLAY", 300)});
}

Dataset ImportService::getValLayoutCli(const std::string& layout, const std::string& tableSeq) {
  return queryTable(db_.session(),
                    "SELECT CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NMCOLUNAIMP FROM COLLAYOUTIMP"
                    " WHERE CDLAYOUTIMP = :l AND NRSEQTABELAY = :s"
                    " AND UPPER(NMCOLUNAIMP) = 'CDCLIENTE' ORDER BY NRSEQCOLULAY",
                    {trimmed(layout), sequenceParam(tableSeq)}, "cdsValLayoutCli",
                    {textField("CDLAYOUTIMP", 10), textField("NRSEQTABELAY", 10),
                     textField("NRSEQCOLULAY", 10), textField("NMCOLUNAIMP", 30)});
}

Dataset ImportService::getCodExternoImp(const std::string& branch) {
  std::string sql = "SELECT CDCLIENTE, CDEXCLIENTEIMP FROM CLIENTEIMP";
  std::vector<SqlParam> params;
  if (!allBranches(branch)) {
    sql += " WHERE CDFILIAL = :b";
    params.emplace_back(trimmed(branch));
  }
  sql += " ORDER BY CDEXCLIENTEIMP, CDCLIENTE";
  return queryTable(db_.session(), sql, params, "cdsCodExternoImp",
                    {textField("CDCLIENTE", 21), textField("CDEXCLIENTEIMP", 21)});
}

Dataset ImportService::getBuscaParamValorNeg(const std::string& branch) {
  Dataset t =
      queryTable(db_.session(), "SELECT IDIMPBLOLANCNEG FROM PARAVEND WHERE CDFILIAL = :b",
                 {trimmed(branch)}, "cdsBuscaParamValorNeg", {textField("IDIMPBLOLANCNEG", 1)});
  // The loader needs the row: a branch without parameters stores debit limits as they come.
  if (t.isEmpty()) {
    t.append();
    t.setText(0, "N");
    t.post();
    t.first();
  }
  return t;
}

Dataset ImportService::getCrachaFilial(std::string& branch) {
  std::string sql =
      "SELECT C.CDIDCONSUMID, C.CDCLIENTE, C.CDCONSUMIDOR FROM CONSUMIDOR C"
      " WHERE C.IDATIVOCONS = 'S' AND C.CDIDCONSUMID IS NOT NULL AND C.CDIDCONSUMID <> ''";
  std::vector<SqlParam> params;
  if (!allBranches(branch)) {
    sql +=
        " AND EXISTS (SELECT 1 FROM CLIENFILIAL CF WHERE CF.CDCLIENTE = C.CDCLIENTE"
        " AND CF.CDFILIAL = :b)";
    params.emplace_back(trimmed(branch));
  }
  sql += " ORDER BY C.CDIDCONSUMID, C.CDCLIENTE, C.CDCONSUMIDOR";
  return queryTable(
      db_.session(), sql, params, "cdsCrachaFilial",
      {textField("CDIDCONSUMID", 21), textField("CDCLIENTE", 21), textField("CDCONSUMIDOR", 21)});
}

Dataset ImportService::getVrIdentificador(const std::string& badge, const std::string& client,
                                          const std::string& consumer) {
  // The codes are taken as the import takes them, so that a badge this count finds taken is
  // one the import refuses, and the other way round; an empty badge is no badge.
  const std::string heldBadge(codeView(badge));
  if (heldBadge.empty()) {
    Dataset t("cdsVrIdentificador", {floatField("NRREGISTROS")});
    t.createDataset();
    t.append();
    t.setValue(0, Value(0.0));
    t.post();
    t.first();
    return t;
  }
  return queryTable(db_.session(),
                    "SELECT COUNT(*) FROM CONSUMIDOR WHERE IDATIVOCONS = 'S'"
                    " AND CDIDCONSUMID = :badge"
                    " AND (CDCLIENTE <> :client OR CDCONSUMIDOR <> :consumer)",
                    {heldBadge, std::string(codeView(client)), std::string(codeView(consumer))},
                    "cdsVrIdentificador", {floatField("NRREGISTROS")});
}

bool ImportService::getExistLayout(const std::string& layout, const std::string& field) {
  Dataset t = queryTable(db_.session(),
                         "SELECT COUNT(*) FROM COLLAYOUTIMP WHERE CDLAYOUTIMP = :l"
                         " AND UPPER(NMCOLUNAIMP) = UPPER(:f)",
                         {trimmed(layout), field}, "", {floatField("N")});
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
  ImportRequest req;
  req.layout = trimmed(layout);
  req.file = file;
  req.clientParam = clientParam;
  req.texts = {txtClientEmpty,        txtConsumerEmpty,   txtNameEmpty,
               txtTypeEmpty,          txtCostCentreEmpty, txtBalanceCheckFlag,
               txtBadgeTwiceInBranch, txtBadgeInRegistry, txtBadgeInFile};
  req.layoutBranch = trimmed(layoutBranch);
  req.branchMode = branchMode;
  req.tableSeq = trimmed(tableSeq);
  req.adjustBalance = adjust == "S";
  req.adjustNewOnly = newOnly;
  req.operatorName = operatorName;
  return req;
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
    const std::string& adjust, bool newOnly, const std::string& operatorName) {
  const ImportRequest req = importRequest(
      layout, file, clientParam, txtClientEmpty, txtConsumerEmpty, txtNameEmpty, txtTypeEmpty,
      txtCostCentreEmpty, txtBalanceCheckFlag, txtBadgeTwiceInBranch, txtBadgeInRegistry,
      txtBadgeInFile, layoutBranch, branchMode, tableSeq, adjust, newOnly, operatorName);
  return countsPacket(importConsumers(db_, settings_, consumers, req));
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
  const ImportRequest req = importRequest(
      layout, file, clientParam, txtClientEmpty, txtConsumerEmpty, txtNameEmpty, txtTypeEmpty,
      txtCostCentreEmpty, txtBalanceCheckFlag, txtBadgeTwiceInBranch, txtBadgeInRegistry,
      txtBadgeInFile, layoutBranch, branchMode, tableSeq, adjust, newOnly, operatorName);
  return simulateImport(db_, consumers, req);
}

}  // namespace ci::server
