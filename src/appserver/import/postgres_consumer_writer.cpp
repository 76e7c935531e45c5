// The consumer writer of PostgreSQL: new consumers go into CONSUMIDOR by one COPY; the changes of
// registered ones go by COPY into a staging table of the transaction and then by one UPDATE;
// the inactivation works the same way on its keys.
#include <fmt/format.h>

#include <array>

#include "appserver/bulk_sql.hpp"
#include "appserver/import/before_images.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/import/stored_row.hpp"

namespace ci::server::import_run {

namespace {

const char* stageType(const ConsumerColumn& c) {
  switch (c.kind) {
    case ColumnKind::Amount:
      return "NUMERIC";
    case ColumnKind::Date:
      return "DATE";
    default:
      return "TEXT";
  }
}

void inactivate(Database& db, const AbsentConsumers& absent, BeforeImages* images,
                std::span<const std::string> nowParam) {
  pgExec(db,
         "CREATE TEMP TABLE CI_GONE (CDCLIENTE VARCHAR(21), CDCONSUMIDOR VARCHAR(21))"
         " ON COMMIT DROP");
  PgCopyIn copy(db, "COPY CI_GONE FROM STDIN");
  for (std::size_t k = 0; k < absent.size(); ++k) {
    copy.text(absent.client(k));
    copy.text(absent.consumer(k));
    copy.endRow();
  }
  copy.finish();
  pgExec(db, "ANALYZE CI_GONE");
  if (images) images->keepInactivated("CI_GONE");
  pgExec(db,
         "UPDATE CONSUMIDOR C SET IDATIVOCONS = 'N', DTALTERACAO = $1 FROM CI_GONE G"
         " WHERE C.CDCLIENTE = G.CDCLIENTE AND C.CDCONSUMIDOR = G.CDCONSUMIDOR",
         nowParam);
}

// The new consumers by one COPY; returns how many rows update registered ones.
std::size_t insertNew(Database& db, const ConsumerWrites& writes, StoredRow& cells,
                      WrittenConsumers& written) {
  const ImportFile& file = writes.file;
  const auto cols = consumerColumns();
  const auto flag = static_cast<std::size_t>(consumerColumnIndex("IDVERSALDCON"));
  std::size_t updates = 0;
  PgCopyIn copy(db, fmt::format("COPY CONSUMIDOR ({}) FROM STDIN", insertColumnList()));
  for (std::uint32_t i : file.imported) {
    if (file.keys.rowRegistered(i)) {
      ++updates;
      continue;
    }
    fillStoredRow(file, writes.passwords, i, cells);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (!cells.null[c]) {
        copy.text(cells.text[c]);
      } else if (c == flag) {
        copy.text("S");  // a new consumer that the file gives no flag checks its balance
      } else {
        copy.null();
      }
    }
    copy.text("S");
    copy.text(writes.now);
    copy.text(writes.now);
    copy.endRow();
    written.isNew[i] = true;
    ++written.inserted;
  }
  copy.finish();
  return updates;
}

void updateRegistered(Database& db, const ConsumerWrites& writes, StoredRow& cells,
                      WrittenConsumers& written, std::span<const std::string> nowParam) {
  const ImportFile& file = writes.file;
  const auto cols = consumerColumns();
  std::string stage = "CREATE TEMP TABLE CI_STAGE (CDCLIENTE VARCHAR(21), CDCONSUMIDOR VARCHAR(21)";
  std::string sets;
  for (std::size_t c : writes.updatedColumns) {
    stage += fmt::format(", {} {}", cols[c].name, stageType(cols[c]));
    sets += keptWhenEmpty(cols[c]) ? fmt::format("{0} = COALESCE(S.{0}, C.{0}), ", cols[c].name)
                                   : fmt::format("{0} = S.{0}, ", cols[c].name);
  }
  pgExec(db, stage + ") ON COMMIT DROP");
  {
    PgCopyIn copy(db, "COPY CI_STAGE FROM STDIN");
    for (std::uint32_t i : file.imported) {
      if (!file.keys.rowRegistered(i)) continue;
      fillStoredRow(file, writes.passwords, i, cells);
      const auto put = [&](std::size_t c) {
        if (cells.null[c]) {
          copy.null();
        } else {
          copy.text(cells.text[c]);
        }
      };
      put(0);
      put(1);
      for (std::size_t c : writes.updatedColumns) put(c);
      copy.endRow();
      ++written.updated;
    }
    copy.finish();
  }
  pgExec(db, "ANALYZE CI_STAGE");
  // The staging rows come in the file's order, which is near the registry's key order: probing
  // the primary key row by row walks the table and its indexes once. A hash join that outgrows
  // work_mem splits into batches, and each batch walks the whole table again through the
  // buffer cache (twice the time at a million rows), so joins other than the probe are off for
  // this one statement.
  pgExec(db, "SET LOCAL enable_hashjoin = off");
  pgExec(db, "SET LOCAL enable_mergejoin = off");
  // The rows as they are, before the update, compared with the staged ones by the same probe.
  if (writes.beforeImages) writes.beforeImages->keepUpdated("CI_STAGE", writes.updatedColumns);
  pgExec(db,
         "UPDATE CONSUMIDOR C SET " + sets +
             "IDATIVOCONS = 'S', DTALTERACAO = $1 FROM CI_STAGE S"
             " WHERE C.CDCLIENTE = S.CDCLIENTE AND C.CDCONSUMIDOR = S.CDCONSUMIDOR",
         nowParam);
  pgExec(db, "RESET enable_hashjoin");
  pgExec(db, "RESET enable_mergejoin");
}

}  // namespace

WrittenConsumers writeConsumersPostgres(Database& db, const ConsumerWrites& writes) {
  const std::array<std::string, 1> nowParam{writes.now};
  if (!writes.absent.empty()) inactivate(db, writes.absent, writes.beforeImages, nowParam);
  StoredRow cells(consumerColumns().size());
  WrittenConsumers written;
  written.isNew.assign(writes.file.rows.size(), false);
  if (insertNew(db, writes, cells, written) > 0) {
    updateRegistered(db, writes, cells, written, nowParam);
  }
  return written;
}

}  // namespace ci::server::import_run
