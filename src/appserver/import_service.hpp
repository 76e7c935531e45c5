#pragma once
// The application server's methods on the database: the thirteen look-ups that the import
// screen makes and the import itself (setConsumidor). One method per remote method, named and
// ordered as the remote methods are; a by-reference argument is a std::string& that the method
// may overwrite; a table comes back as a Dataset (the answer's data packet).
//
// Every failure the server reports (a finding that stops the import, an unknown layout, a bad
// argument) is thrown as ci::Error with the text the caller shows; a database failure as
// ci::DatabaseError. The service holds no state between calls apart from its settings and the
// checkpointer it hands an import's log to, so one instance may serve calls one after another;
// calls on one Database must not overlap.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/database.hpp"
#include "platform/dataset.hpp"

namespace ci::server {

class WalCheckpointer;

// Cost of the Argon2id hashes of the consumers' passwords and how many threads compute them.
// The defaults are libsodium's interactive limits (crypto_pwhash_OPSLIMIT_INTERACTIVE,
// crypto_pwhash_MEMLIMIT_INTERACTIVE); tests lower them.
struct ImportSettings {
  std::uint64_t passwordOpsLimit = 2;
  std::size_t passwordMemLimit = 64u * 1024u * 1024u;
  unsigned hashThreads = 0;  // 0: one per CPU the process may run on
  // How long an import waits, in seconds, for the write lock that another process (another
  // server, a desktop) or connection holds before it gives up and stores nothing.
  unsigned lockWaitSeconds = kDefaultLockWaitSeconds;
  // The most SQLite's page cache may take while an import writes (sized to what the import
  // touches, at least the 64 MiB it always had, at most this).
  std::size_t sqliteCacheLimit = 256u * 1024u * 1024u;
  // Whether an import keeps what undoing it needs (the before-images); without them it cannot
  // be undone.
  bool keepBeforeImages = true;

  static constexpr unsigned kDefaultLockWaitSeconds = 300;
  static constexpr unsigned kMaxLockWaitSeconds = 86400;
};

// The settings stored in the server's own table (SERVERSETTING: pwhash.opslimit,
// pwhash.memlimit, pwhash.threads, import.lockwait, sqlite.cachelimit), each falling back to the
// default when absent. A value that is not a whole number, a cost below libsodium's minimum or a
// wait beyond a day is an Error naming the setting.
ImportSettings readImportSettings(Database& db);

// What an import did, as its history row keeps it; the answer of setConsumidor carries the
// same numbers in one row (NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS, NRIGNORADOS, NRAJUSTES,
// NRIMPORTACAO).
struct ImportCounts {
  std::int64_t inserted = 0;
  std::int64_t updated = 0;
  std::int64_t inactivated = 0;
  std::int64_t skipped = 0;       // rows marked IDVALIDO "N"
  std::int64_t adjustments = 0;   // pending balance adjustments recorded
  std::int64_t importNumber = 0;  // NRIMPORTACAO of the history row
};
Dataset countsPacket(const ImportCounts& counts);
ImportCounts countsFromPacket(const Dataset& packet);

class ImportJournal;

class ImportService {
 public:
  // `journal`: where the keyed imports of this process are followed (shared by the calls of
  // one server); without one, a key is still stored and a repeated one answered from the
  // database.
  explicit ImportService(Database& db, ImportSettings settings = {},
                         ImportJournal* journal = nullptr);

  // Branch defaults: DSDEFACOLLAY (the default client's registration number, text 30).
  Dataset getDefCliente(const std::string& branch);
  // Selling parameters: IDAJUSALDIMPCON (text 1); no row when the branch has none.
  Dataset getParaVend(const std::string& branch);
  // CDLAYOUTIMP (text 10) of the branch's default layout; no row when it has none.
  Dataset getDefLayout(const std::string& branch);
  // Layout headers. With listFlag "T": every layout (code ignored); otherwise the layout of
  // that code, one row or none. Restricted to layouts of `branch` unless it is "T" (or empty).
  Dataset getLayoutImp(const std::string& layout, const std::string& listFlag, std::string& branch);
  // NMARQLAYIMP, CDLAYOUTIMP, NRSEQTABELAY: one row per table of the layout, in sequence.
  Dataset getTabLayoutImp(const std::string& layout);
  // The column descriptors of the layout, in reading order (table, then column sequence).
  Dataset getColLayoutImp(const std::string& layout);
  // The line conditions of one table of the layout.
  Dataset getValLayout(const std::string& layout, const std::string& tableSeq);
  // Rows exactly when that table of the layout has a column for CDCLIENTE.
  Dataset getValLayoutCli(const std::string& layout, const std::string& tableSeq);
  // CDCLIENTE, CDEXCLIENTEIMP: the branch's import code translation table.
  Dataset getCodExternoImp(const std::string& branch);
  // IDIMPBLOLANCNEG (text 1) of the branch; the row is always there ("N" by default).
  Dataset getBuscaParamValorNeg(const std::string& branch);
  // CDIDCONSUMID, CDCLIENTE, CDCONSUMIDOR: the badges held by active consumers whose client is
  // associated with the branch (with every branch for "T").
  Dataset getCrachaFilial(std::string& branch);
  // NRREGISTROS (float): how many active consumers of another client, or another consumer of
  // the same client, hold the badge. The three codes are compared without surrounding blanks,
  // as the import compares them (codeView); an empty badge counts 0.
  Dataset getVrIdentificador(const std::string& badge, const std::string& client,
                             const std::string& consumer);
  // True exactly when some table of the layout has a column for the field (case-insensitive).
  bool getExistLayout(const std::string& layout, const std::string& field);

  // The import, in one transaction, all or nothing (rules in docs/server.md). The nine texts
  // are the finding texts, "%s" standing for the badge. Returns the counts packet. With an
  // import key (32 hex digits, the caller's random id of this import; empty: none) the key is
  // stored with the history row, and a second call with a key already used is answered with
  // that import's outcome instead of importing again. The line account ("READ;LOADED;FILTERED",
  // the lines of the caller's files; empty: not sent) is stored with the history row.
  Dataset setConsumidor(const Dataset& consumers, const std::string& layout,
                        const std::string& file, std::string& clientParam,
                        const std::string& txtClientEmpty, const std::string& txtConsumerEmpty,
                        const std::string& txtNameEmpty, const std::string& txtTypeEmpty,
                        const std::string& txtCostCentreEmpty,
                        const std::string& txtBalanceCheckFlag,
                        const std::string& txtBadgeTwiceInBranch,
                        const std::string& txtBadgeInRegistry, const std::string& txtBadgeInFile,
                        const std::string& layoutBranch, std::string& branchMode,
                        const std::string& tableSeq, const std::string& adjust, bool newOnly,
                        const std::string& operatorName, const std::string& importKey = {},
                        const std::string& lineAccount = {});

  // What became of the import of that key: unknown, running, committed with its counts, rolled
  // back with its error (statusPacket of import_journal.hpp).
  Dataset getSituacaoImportacao(const std::string& importKey);

  // What setConsumidor would do with the same arguments, writing nothing: the findings that
  // would refuse it, the counts, each row's action and changed fields, the consumers it would
  // inactivate (docs/server.md). The by-reference arguments are left as they are.
  Dataset simulaConsumidor(const Dataset& consumers, const std::string& layout,
                           const std::string& file, std::string& clientParam,
                           const std::string& txtClientEmpty, const std::string& txtConsumerEmpty,
                           const std::string& txtNameEmpty, const std::string& txtTypeEmpty,
                           const std::string& txtCostCentreEmpty,
                           const std::string& txtBalanceCheckFlag,
                           const std::string& txtBadgeTwiceInBranch,
                           const std::string& txtBadgeInRegistry, const std::string& txtBadgeInFile,
                           const std::string& layoutBranch, std::string& branchMode,
                           const std::string& tableSeq, const std::string& adjust, bool newOnly,
                           const std::string& operatorName);

  const ImportSettings& settings() const { return settings_; }
  // Where an SQLite import leaves the checkpoint of its log, to run after the answer; without
  // one the commit checkpoints as SQLite does by itself. It must outlive the service.
  void setCheckpointer(WalCheckpointer* checkpointer) { checkpointer_ = checkpointer; }
  // The database the calls work on, for the methods kept in files of their own.
  Database& database() { return db_; }

 private:
  Database& db_;
  ImportSettings settings_;
  ImportJournal* journal_;
  WalCheckpointer* checkpointer_ = nullptr;
};

}  // namespace ci::server
