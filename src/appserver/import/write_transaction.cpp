#include "appserver/import/write_transaction.hpp"

#include "appserver/soci_include.hpp"

#include "platform/error.hpp"

namespace ci::server::import_run {

WriteTransaction::WriteTransaction(Database& db) : db_(db) {
  soci::session& session = db.session();
  const bool sqlite = db.dialect() == SqlDialect::SQLite;
  try {
    if (sqlite) {
      session << "BEGIN IMMEDIATE";
    } else {
      session.begin();
      session << "LOCK TABLE CONSUMIDOR IN SHARE ROW EXCLUSIVE MODE";
    }
  } catch (const soci::soci_error& e) {
    // A lock that is not granted (a timeout, a cancel) leaves PostgreSQL's transaction open
    // and failed: without the rollback every later statement of the connection is refused.
    if (!sqlite) {
      try {
        session.rollback();
      } catch (const soci::soci_error&) {
      }
    }
    throw DatabaseError(e.what());
  }
  open_ = true;
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  try {
    db_.session().rollback();
  } catch (...) {
    // The caller is on its way out with its own failure, which is the one to report.
  }
}

void WriteTransaction::commit() {
  // A commit that fails leaves the transaction open, for the rollback on the way out.
  db_.session().commit();
  open_ = false;
}

}  // namespace ci::server::import_run
