/*
 * Counts an import's balance adjustments and records them. The count needs only the file and the
 * isNew flags, while the amounts are read from CONSUMIDOR itself, so recordAdjustments must run
 * after the consumers are written. SQLite inserts row by row, PostgreSQL by one join over a
 * temporary table of keys.
 */
#include "appserver/import/balance_adjustments.hpp"

#include <array>
#include <string>

#include "appserver/bulk_sql.hpp"
#include "appserver/clock.hpp"

namespace ci::server::import_run {

std::int64_t adjustmentCount(const ImportFile& file, const std::vector<bool>& isNew, bool newOnly) {
  std::int64_t n = 0;
  // `i` is a row position in the file, not a running index, so it indexes isNew directly. With
  // rows 0, 2 and 5 imported and only 2 new, the count is 3, or 1 with newOnly.
  for (std::uint32_t i : file.imported)
    if (!newOnly || isNew[i]) ++n;
  return n;
}

void recordAdjustments(Database& db, const ImportFile& file, const std::vector<bool>& isNew,
                       bool newOnly, long long history) {
  const std::string day = tomorrowDate();
  const FileKeys& keys = file.keys;
  const auto wanted = [&](std::uint32_t i) { return adjustsRow(isNew, newOnly, i); };
  if (db.dialect() == SqlDialect::SQLite) {
    SqliteStatement st(db,
                       "INSERT INTO AJUSALDOPEND (NRIMPORTACAO, CDCLIENTE, CDCONSUMIDOR,"
                       " VRAJUSALDO, DTMOVIMENTO, IDPROCESSADO)"
                       " SELECT ?1, CDCLIENTE, CDCONSUMIDOR, VRMESUBCONS, ?2, 'N' FROM CONSUMIDOR"
                       " WHERE CDCLIENTE = ?3 AND CDCONSUMIDOR = ?4");
    // The number and the day are bound once and hold for each run; only the key changes in the
    // loop.
    st.bindInt(1, history);
    st.bindText(2, day);
    for (std::uint32_t i : file.imported) {
      if (!wanted(i)) continue;
      st.bindText(3, keys.client(keys.rowKey(i)));
      st.bindText(4, keys.consumer(keys.rowKey(i)));
      st.run();
    }
    return;
  }
  // PostgreSQL: the keys by COPY, in the file's order, then one statement.
  pgExec(db,
         "CREATE TEMP TABLE CI_ADJUST (NRORDEM INTEGER, CDCLIENTE VARCHAR(21),"
         " CDCONSUMIDOR VARCHAR(21)) ON COMMIT DROP");
  {
    PgCopyIn copy(db, "COPY CI_ADJUST FROM STDIN");
    for (std::uint32_t i : file.imported) {
      if (!wanted(i)) continue;
      // The row position, by which the final INSERT restores the file's order.
      copy.text(std::to_string(i));
      copy.text(keys.client(keys.rowKey(i)));
      copy.text(keys.consumer(keys.rowKey(i)));
      copy.endRow();
    }
    // The COPY must end before the connection can take the next statement.
    copy.finish();
  }
  // Autovacuum does not analyze temporary tables, so the planner would otherwise join without
  // statistics on the keys.
  pgExec(db, "ANALYZE CI_ADJUST");
  const std::array<std::string, 2> params{std::to_string(history), day};
  pgExec(db,
         "INSERT INTO AJUSALDOPEND (NRIMPORTACAO, CDCLIENTE, CDCONSUMIDOR, VRAJUSALDO,"
         " DTMOVIMENTO, IDPROCESSADO)"
         " SELECT $1::INTEGER, C.CDCLIENTE, C.CDCONSUMIDOR, C.VRMESUBCONS, $2::DATE, 'N'"
         " FROM CI_ADJUST K JOIN CONSUMIDOR C"
         " ON C.CDCLIENTE = K.CDCLIENTE AND C.CDCONSUMIDOR = K.CDCONSUMIDOR ORDER BY K.NRORDEM",
         params);
}

}  // namespace ci::server::import_run
