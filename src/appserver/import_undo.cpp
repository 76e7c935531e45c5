/*
 * Takes back one stored import, using the consumer images and the created codes kept with it, and
 * prints the list of imports. undoImport wraps undo, which opens the write transaction, refuses an
 * import that is unknown, already undone, not undoable or, unless forced, overtaken by later
 * changes, and then lets restore do the work before it commits. The order of the statements in
 * restore matters, since later ones test what earlier ones removed. undoPacket and importHistory
 * produce Datasets; undoText and historyText turn such Datasets into the text shown to the
 * operator.
 */
#include "appserver/import_undo.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "appserver/clock.hpp"
#include "appserver/consumer_columns.hpp"
#include "appserver/import/before_images.hpp"
#include "appserver/import/write_transaction.hpp"
#include "appserver/sql_table.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

// The most consumers that a refusal names one by one, which keeps the message readable after a
// large import.
constexpr std::size_t kListed = 50;

// Runs a statement whose one placeholder is the import number and returns how many rows it
// touched; the counts of the undo come from these results.
long long run(soci::session& s, const std::string& sql, long long number) {
  soci::statement st = (s.prepare << sql, soci::use(number));
  st.execute(true);
  return st.get_affected_rows();
}

// The consumers the import touched that someone changed since: their change time is no longer
// the import's (every import writes its own time there), they are gone, or a later import of
// the same second, not undone, kept them too.
Dataset changedSince(soci::session& s, long long number) {
  // The LEFT JOIN keeps a consumer that is gone, with C.CDCLIENTE null. The EXISTS covers equal
  // times: if imports 7 and 8 both ran at 10:00:00 and kept the same consumer, its time still
  // equals that of 7, and only the higher number shows that 8 came later. Once 8 is undone it no
  // longer stands in the way.
  return queryTable(
      s,
      "SELECT A.CDCLIENTE, A.CDCONSUMIDOR FROM HISTIMPCONSANT A"
      " JOIN HISTIMPCONS H ON H.NRIMPORTACAO = A.NRIMPORTACAO"
      " LEFT JOIN CONSUMIDOR C"
      " ON C.CDCLIENTE = A.CDCLIENTE AND C.CDCONSUMIDOR = A.CDCONSUMIDOR"
      " WHERE A.NRIMPORTACAO = :n AND (C.CDCLIENTE IS NULL OR C.DTALTERACAO <> H.DTIMPORTACAO"
      " OR EXISTS (SELECT 1 FROM HISTIMPCONS M JOIN HISTIMPCONSANT L"
      " ON L.NRIMPORTACAO = M.NRIMPORTACAO AND L.CDCLIENTE = A.CDCLIENTE"
      " AND L.CDCONSUMIDOR = A.CDCONSUMIDOR"
      " WHERE M.NRIMPORTACAO > H.NRIMPORTACAO AND M.DTIMPORTACAO = H.DTIMPORTACAO"
      " AND M.DTDESFEITA IS NULL))"
      " ORDER BY A.CDCLIENTE, A.CDCONSUMIDOR",
      {std::to_string(number)}, "cdsAlterados",
      {FieldDef::text("CDCLIENTE", 21), FieldDef::text("CDCONSUMIDOR", 21)});
}

std::string changedMessage(long long number, Dataset& changed) {
  const int n = changed.recordCount();
  std::string text = fmt::format(
      "Importação {} não desfeita: {} consumidor(es) alterado(s) depois dela, por outra "
      "importação ou outra alteração:",
      number, n);
  std::size_t listed = 0;
  // listed ends as the number of names written: with 60 changed consumers it stops at 50 and the
  // closing line speaks of 10 more; with 50 or fewer that line is left out.
  for (changed.first(); !changed.eof() && listed < kListed; changed.next(), ++listed) {
    text += fmt::format("\nCliente {}, consumidor {}", changed.value("CDCLIENTE").asText(),
                        changed.value("CDCONSUMIDOR").asText());
  }
  if (static_cast<std::size_t>(n) > listed)
    text += fmt::format("\n... e mais {} consumidor(es).", static_cast<std::size_t>(n) - listed);
  return text + "\nPara desfazê-la mesmo assim, force o desfazer (--force).";
}

// The columns an undo puts back: those the import changed (their bit set in the mask), or
// every one but the key for an image kept whole before there was a mask; the change time and
// whether the consumer was active, always.
std::string restoredColumns() {
  std::string sql;
  const auto cols = consumerColumns();
  // Columns 0 and 1 are the key, which finds the row and is not written back.
  for (std::size_t c = 2; c < cols.size(); ++c) {
    // A column whose bit is not set is assigned its present value, so a forced undo keeps a later
    // edit to a field that the import had not changed. Where the bit is set, the image wins over
    // any later edit.
    sql += fmt::format(
        "{0} = CASE WHEN A.NRMASCCOLALT IS NULL OR (A.NRMASCCOLALT & {1}) <> 0 THEN A.{0}"
        " ELSE CONSUMIDOR.{0} END, ",
        cols[c].name, import_run::changedColumnBit(c));
  }
  // Each generated assignment ends in a comma, so this fixed tail must follow. An image without an
  // inclusion time leaves the present one standing.
  return sql +
         "IDATIVOCONS = A.IDATIVOCONS, DTINCLUSAO = COALESCE(A.DTINCLUSAO, CONSUMIDOR.DTINCLUSAO),"
         " DTALTERACAO = A.DTALTERACAO";
}

// Both conditions refer to CONSUMIDOR by name, so they fit only a statement that updates or
// deletes that table. This one carries the single :n placeholder.
constexpr const char* kInsertedByImport =
    "EXISTS (SELECT 1 FROM HISTIMPCONSANT A WHERE A.NRIMPORTACAO = :n AND A.IDACAOIMP = 'I'"
    " AND A.CDCLIENTE = CONSUMIDOR.CDCLIENTE AND A.CDCONSUMIDOR = CONSUMIDOR.CDCONSUMIDOR)";
// Any adjustment row counts, whatever its state or import, so the import's own unprocessed ones
// have to be deleted before this is tested.
constexpr const char* kReferenced =
    "EXISTS (SELECT 1 FROM AJUSALDOPEND J WHERE J.CDCLIENTE = CONSUMIDOR.CDCLIENTE"
    " AND J.CDCONSUMIDOR = CONSUMIDOR.CDCONSUMIDOR)";

// Runs inside the caller's transaction and does not commit. The kept images and created codes are
// deleted at the very end because the statements before them still read those tables.
UndoCounts restore(Database& db, long long number, const std::string& now) {
  soci::session& s = db.session();
  UndoCounts counts;
  // First, because a pending adjustment of this import would otherwise make the consumer it names
  // count as referenced, and that consumer would be kept inactive instead of removed. Processed
  // adjustments stay.
  counts.adjustments =
      run(s, "DELETE FROM AJUSALDOPEND WHERE NRIMPORTACAO = :n AND IDPROCESSADO = 'N'", number);
  // A consumer the import created that an adjustment still names (processed, or of a later
  // import) cannot go: it is kept, inactive.
  {
    // The values are bound in the order of their placeholders: the time in SET, then the number
    // inside the WHERE condition.
    soci::statement st =
        (s.prepare << fmt::format("UPDATE CONSUMIDOR SET IDATIVOCONS = 'N', DTALTERACAO = :t"
                                  " WHERE {} AND {}",
                                  kInsertedByImport, kReferenced),
         soci::use(now), soci::use(number));
    st.execute(true);
    counts.deactivated = st.get_affected_rows();
  }
  // The exact complement of the update above: of the created consumers that still exist, those
  // with an adjustment were made inactive and the others go here, so none is counted twice.
  counts.removed = run(
      s, fmt::format("DELETE FROM CONSUMIDOR WHERE {} AND NOT {}", kInsertedByImport, kReferenced),
      number);
  // Covers the consumers that existed before the import. It is an UPDATE, so one deleted since
  // then is not created again, and a forced undo may restore fewer rows than there are images.
  counts.restored = run(s,
                        fmt::format("UPDATE CONSUMIDOR SET {} FROM HISTIMPCONSANT A"
                                    " WHERE A.NRIMPORTACAO = :n AND A.IDACAOIMP <> 'I'"
                                    " AND A.CDCLIENTE = CONSUMIDOR.CDCLIENTE"
                                    " AND A.CDCONSUMIDOR = CONSUMIDOR.CDCONSUMIDOR",
                                    restoredColumns()),
                        number);
  // The types and cost centres it created, unless something uses them now.
  counts.typesAndCostCentres =
      run(s,
          "DELETE FROM CCUSCLIE WHERE EXISTS (SELECT 1 FROM HISTIMPCRIADO R"
          " WHERE R.NRIMPORTACAO = :n AND R.IDTIPOCRIADO = 'C'"
          " AND R.CDCLIENTE = CCUSCLIE.CDCLIENTE AND R.CDCODIGO = CCUSCLIE.CDCCUSCLIE)"
          " AND NOT EXISTS (SELECT 1 FROM CONSUMIDOR C WHERE C.CDCLIENTE = CCUSCLIE.CDCLIENTE"
          " AND C.CDCCUSCLIE = CCUSCLIE.CDCCUSCLIE)",
          number) +
      run(s,
          "DELETE FROM TIPOCONS WHERE EXISTS (SELECT 1 FROM HISTIMPCRIADO R"
          " WHERE R.NRIMPORTACAO = :n AND R.IDTIPOCRIADO = 'T' AND R.CDCODIGO = "
          "TIPOCONS.CDTIPOCONS)"
          " AND NOT EXISTS (SELECT 1 FROM CONSUMIDOR C WHERE C.CDTIPOCONS = TIPOCONS.CDTIPOCONS)"
          " AND NOT EXISTS (SELECT 1 FROM TIPOCONSFILI F WHERE F.CDTIPOCONS = TIPOCONS.CDTIPOCONS)",
          number);
  // This time is what makes a second undo of the same import be refused.
  s << "UPDATE HISTIMPCONS SET DTDESFEITA = :t WHERE NRIMPORTACAO = :n", soci::use(now),
      soci::use(number);
  // What was kept for this undo has served; the history row says that the import was undone.
  run(s, "DELETE FROM HISTIMPCONSANT WHERE NRIMPORTACAO = :n", number);
  run(s, "DELETE FROM HISTIMPCRIADO WHERE NRIMPORTACAO = :n", number);
  return counts;
}

UndoCounts undo(Database& db, const ImportSettings& settings, long long number, bool force) {
  soci::session& s = db.session();
  // Opened before the checks, so that the state they judge is the state restore changes, with no
  // other writer in between. Each throw below leaves before the commit.
  import_run::WriteTransaction transaction(db, std::chrono::seconds(settings.lockWaitSeconds));
  std::string undoable, undoneAt;
  soci::indicator undoneInd = soci::i_ok;
  s << "SELECT IDDESFAZIVEL, CAST(DTDESFEITA AS VARCHAR(19)) FROM HISTIMPCONS"
       " WHERE NRIMPORTACAO = :n",
      soci::use(number), soci::into(undoable), soci::into(undoneAt, undoneInd);
  if (!s.got_data()) throw Error(fmt::format("Importação {} não encontrada.", number));
  // The indicator is i_ok only when the column holds a value, which means an earlier undo. This is
  // tested before the undoable flag, which an undo leaves at "S".
  if (undoneInd == soci::i_ok)
    throw Error(fmt::format("Importação {} já foi desfeita em {}.", number, undoneAt));
  if (undoable != "S") {
    throw Error(fmt::format(
        "Importação {} não pode ser desfeita: não guardou os consumidores como eram antes dela.",
        number));
  }
  // Force skips this one check; an import that is unknown, already undone or kept without images
  // is refused all the same.
  if (!force) {
    Dataset changed = changedSince(s, number);
    if (!changed.isEmpty()) throw Error(changedMessage(number, changed));
  }
  // One time serves the whole undo: the consumers kept inactive and the history row get the same
  // value.
  const UndoCounts counts = restore(db, number, nowTimestamp());
  transaction.commit();
  return counts;
}

}  // namespace

UndoCounts undoImport(Database& db, const ImportSettings& settings, long long number, bool force) {
  // The refusals thrown by undo pass through with their own text; only SOCI's errors are wrapped,
  // with the import number added. The commit lies inside the try as well.
  try {
    return undo(db, settings, number, force);
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("Importação {} não desfeita: {}", number, e.what()));
  }
}

Dataset undoPacket(const UndoCounts& c) {
  Dataset t("cdsDesfeita", {FieldDef::number("NRREMOVIDOS"), FieldDef::number("NRINATIVADOS"),
                            FieldDef::number("NRRESTAURADOS"), FieldDef::number("NRAJUSTES"),
                            FieldDef::number("NRCRIADOS")});
  t.createDataset();
  t.append();
  int f = 0;
  // Stored by position, so the list must keep the order of the fields above; undoText reads them
  // back by name.
  for (std::int64_t n :
       {c.removed, c.deactivated, c.restored, c.adjustments, c.typesAndCostCentres})
    t.setValue(f++, Value(static_cast<double>(n)));
  t.post();
  t.first();
  return t;
}

Dataset importHistory(Database& db) {
  try {
    // Newest first, so the import an operator is most likely to undo heads the list. The casts
    // turn the times into text of the 19 characters the fields are declared with.
    return queryTable(
        db.session(),
        "SELECT NRIMPORTACAO, CAST(DTIMPORTACAO AS VARCHAR(19)), NMOPERADOR, CDLAYOUTIMP,"
        " NMARQLAYIMP, NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS, NRIGNORADOS, NRAJUSTES,"
        " IDDESFAZIVEL, CAST(DTDESFEITA AS VARCHAR(19)), NRLINHASLIDAS, NRLINHASCARREG,"
        " NRLINHASFILTR"
        " FROM HISTIMPCONS ORDER BY NRIMPORTACAO DESC",
        {}, "cdsHistorico",
        {FieldDef::number("NRIMPORTACAO"), FieldDef::text("DTIMPORTACAO", 19),
         FieldDef::text("NMOPERADOR", 50), FieldDef::text("CDLAYOUTIMP", 10),
         FieldDef::text("NMARQLAYIMP", 250), FieldDef::number("NRINSERIDOS"),
         FieldDef::number("NRATUALIZADOS"), FieldDef::number("NRINATIVADOS"),
         FieldDef::number("NRIGNORADOS"), FieldDef::number("NRAJUSTES"),
         FieldDef::text("IDDESFAZIVEL", 1), FieldDef::text("DTDESFEITA", 19),
         FieldDef::number("NRLINHASLIDAS"), FieldDef::number("NRLINHASCARREG"),
         FieldDef::number("NRLINHASFILTR")});
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("falha ao ler o histórico de importações: {}", e.what()));
  }
}

std::string historyText(Dataset& history) {
  if (history.isEmpty()) return "Nenhuma importação registrada\n";
  std::string out = fmt::format(
      "{:>6}  {:19}  {:10}  {:10}  {:>9} {:>9} {:>10} {:>9} {:>7} {:>7} {:>10} "
      "{:>9}  {}  {}\n",
      "Nº", "Data", "Operador", "Layout", "incluídos", "alterados", "inativados", "ignorados",
      "ajustes", "lidas", "carregadas", "filtradas", "situação", "arquivo");
  for (history.first(); !history.eof(); history.next()) {
    // These helpers read the row on which the loop's cursor stands, so they hold good only within
    // one pass.
    const auto n = [&](const char* f) { return history.value(f).asInteger(); };
    const auto t = [&](const char* f) { return history.value(f).asText(); };
    // An import stored before the line account, or sent without it, has none.
    const auto lines = [&](const char* f) {
      // A missing count is shown as "-" to keep it apart from a count of 0, which asInteger alone
      // could not do.
      const Value v = history.value(f);
      return v.isEmpty() ? std::string("-") : std::to_string(v.asInteger());
    };
    std::string state = "pode ser desfeita";
    // The undo time is looked at first because an undone import keeps its "S" flag and would
    // otherwise be listed as one that can still be undone.
    if (!t("DTDESFEITA").empty())
      state = "desfeita em " + t("DTDESFEITA");
    else if (t("IDDESFAZIVEL") != "S")
      state = "não pode ser desfeita";
    // The widths repeat those of the heading, so a change to a column has to be made in both
    // formats.
    out += fmt::format(
        "{:>6}  {:19}  {:10}  {:10}  {:>9} {:>9} {:>10} {:>9} {:>7} {:>7} {:>10} {:>9}  {}  {}\n",
        n("NRIMPORTACAO"), t("DTIMPORTACAO"), t("NMOPERADOR"), t("CDLAYOUTIMP"), n("NRINSERIDOS"),
        n("NRATUALIZADOS"), n("NRINATIVADOS"), n("NRIGNORADOS"), n("NRAJUSTES"),
        lines("NRLINHASLIDAS"), lines("NRLINHASCARREG"), lines("NRLINHASFILTR"), state,
        t("NMARQLAYIMP"));
  }
  return out;
}

// The packet does not carry the import number, so the caller passes it. The answer must hold the
// row that undoPacket writes, since no test for an empty Dataset is made.
std::string undoText(long long number, Dataset& answer) {
  answer.first();
  const auto n = [&](const char* f) { return answer.value(f).asInteger(); };
  return fmt::format(
      "Importação {} desfeita: {} consumidor(es) removido(s), {} inativado(s) (citados por "
      "ajustes de saldo), {} restaurado(s), {} ajuste(s) pendente(s) removido(s), {} tipo(s) e "
      "centro(s) de custo removido(s)\n",
      number, n("NRREMOVIDOS"), n("NRINATIVADOS"), n("NRRESTAURADOS"), n("NRAJUSTES"),
      n("NRCRIADOS"));
}

}  // namespace ci::server
