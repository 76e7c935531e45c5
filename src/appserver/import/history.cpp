#include "appserver/import/history.hpp"

#include "appserver/soci_include.hpp"

#include "appserver/text_util.hpp"

namespace ci::server::import_run {

long long writeHistory(Database& db, const ImportRequest& request, const ImportCounts& counts,
                       const std::string& now) {
  long long id = 0;
  const std::string layoutBranch = request.layoutBranch;
  const std::string file(utf8Prefix(request.file, 250));
  const std::string operatorName(utf8Prefix(request.operatorName, 50));
  const std::string tableSeq(utf8Prefix(request.tableSeq, 20));
  const long long inserted = counts.inserted, updated = counts.updated,
                  inactivated = counts.inactivated, skipped = counts.skipped,
                  adjustments = counts.adjustments;
  soci::indicator branchInd = layoutBranch.empty() ? soci::i_null : soci::i_ok;
  soci::indicator keyInd = request.importKey.empty() ? soci::i_null : soci::i_ok;
  db.session()
      << "INSERT INTO HISTIMPCONS (NMOPERADOR, DTIMPORTACAO, CDLAYOUTIMP, NMARQLAYIMP, CDFILIAL,"
         " NRSEQTABELAY, NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS, NRIGNORADOS, NRAJUSTES,"
         " CDCHAVEIMP)"
         " VALUES (:o, :d, :l, :f, :b, :s, :n1, :n2, :n3, :n4, :n5, :k) RETURNING NRIMPORTACAO",
      soci::use(operatorName), soci::use(now), soci::use(request.layout), soci::use(file),
      soci::use(layoutBranch, branchInd), soci::use(tableSeq), soci::use(inserted),
      soci::use(updated), soci::use(inactivated), soci::use(skipped), soci::use(adjustments),
      soci::use(request.importKey, keyInd), soci::into(id);
  return id;
}

}  // namespace ci::server::import_run
