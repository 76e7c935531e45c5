/*
 * Writes an import's history row in two steps: an insert that yields the import's number, then an
 * update that fills in the counts. The caller carries the number between them in
 * ImportCounts::importNumber. Neither function commits, so the row shares the fate of the
 * transaction the caller has open.
 */
#include "appserver/import/history.hpp"

#include "appserver/soci_include.hpp"

#include "appserver/text_util.hpp"

namespace ci::server::import_run {

long long writeHistory(Database& db, const ImportRequest& request, const std::string& now,
                       bool undoable) {
  long long id = 0;
  // SOCI binds by reference, so the cut texts and the flag are held in locals that outlive the
  // statement.
  const std::string layoutBranch = request.layoutBranch;
  const std::string file(utf8Prefix(request.file, 250));
  const std::string operatorName(utf8Prefix(request.operatorName, 50));
  const std::string tableSeq(utf8Prefix(request.tableSeq, 20));
  const std::string undo = undoable ? "S" : "N";
  // An empty branch or import key is stored as NULL, not as an empty text.
  soci::indicator branchInd = layoutBranch.empty() ? soci::i_null : soci::i_ok;
  soci::indicator keyInd = request.importKey.empty() ? soci::i_null : soci::i_ok;
  // The default account only gives the bindings something to refer to. Without an account the
  // indicator makes all three columns NULL, which keeps "not told" apart from an account of zero
  // lines.
  const LineAccount lines = request.lines.value_or(LineAccount{});
  soci::indicator linesInd = request.lines ? soci::i_ok : soci::i_null;
  // SOCI runs the statement at the end of this full expression, so id is filled by the time it is
  // returned.
  db.session()
      << "INSERT INTO HISTIMPCONS (NMOPERADOR, DTIMPORTACAO, CDLAYOUTIMP, NMARQLAYIMP, CDFILIAL,"
         " NRSEQTABELAY, NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS, NRIGNORADOS, NRAJUSTES,"
         " CDCHAVEIMP, IDDESFAZIVEL, NRLINHASLIDAS, NRLINHASCARREG, NRLINHASFILTR)"
         " VALUES (:o, :d, :l, :f, :b, :s, 0, 0, 0, 0, 0, :k, :u, :lr, :ll, :lf)"
         " RETURNING NRIMPORTACAO",
      soci::use(operatorName), soci::use(now), soci::use(request.layout), soci::use(file),
      soci::use(layoutBranch, branchInd), soci::use(tableSeq), soci::use(request.importKey, keyInd),
      soci::use(undo), soci::use(lines.read, linesInd), soci::use(lines.loaded, linesInd),
      soci::use(lines.filtered, linesInd), soci::into(id);
  return id;
}

void finishHistory(Database& db, const ImportCounts& counts) {
  const long long inserted = counts.inserted, updated = counts.updated,
                  inactivated = counts.inactivated, skipped = counts.skipped,
                  adjustments = counts.adjustments, number = counts.importNumber;
  // The number must be the one writeHistory returned; a number that matches no row updates nothing
  // and raises no error here.
  db.session() << "UPDATE HISTIMPCONS SET NRINSERIDOS = :n1, NRATUALIZADOS = :n2,"
                  " NRINATIVADOS = :n3, NRIGNORADOS = :n4, NRAJUSTES = :n5"
                  " WHERE NRIMPORTACAO = :i",
      soci::use(inserted), soci::use(updated), soci::use(inactivated), soci::use(skipped),
      soci::use(adjustments), soci::use(number);
}

}  // namespace ci::server::import_run
