#include "appserver/consumer_import.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "appserver/clock.hpp"
#include "appserver/import/balance_adjustments.hpp"
#include "appserver/import/before_images.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/import/file_check.hpp"
#include "appserver/import/findings.hpp"
#include "appserver/import/history.hpp"
#include "appserver/import/import_file.hpp"
#include "appserver/import/import_layout.hpp"
#include "appserver/import/password_hashes.hpp"
#include "appserver/import/registry_check.hpp"
#include "appserver/import/registry_read.hpp"
#include "appserver/import/simulation.hpp"
#include "appserver/import/types_and_cost_centres.hpp"
#include "appserver/import/write_transaction.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

using namespace import_run;

class ImportRun {
 public:
  ImportRun(Database& db, const ImportSettings& settings, const Dataset& consumers,
            const ImportRequest& request, WalCheckpointer* checkpointer)
      : db_(db),
        settings_(settings),
        request_(request),
        checkpointer_(checkpointer),
        file_(consumers) {}

  // Everything that reads the registry under the lock or changes it is in checkAndWrite, inside
  // the transaction; the commit is the one place that keeps what it did.
  ImportCounts run() {
    prepare();
    // The log's checkpoint would copy every page the import wrote before the answer goes out.
    DeferredCheckpoint deferred(db_, checkpointer_);
    WriteTransaction transaction(db_, std::chrono::seconds(settings_.lockWaitSeconds));
    const ImportCounts counts = checkAndWrite();
    transaction.commit();
    return counts;
  }

  // The same steps up to the writes, no password hashed, the transaction rolled back: every
  // decision of the answer is the one the import would take on the registry as it is now.
  Dataset simulate() {
    layout_ = readImportLayout(db_, request_.layout);
    checkFile(file_, layout_, findings_);
    WriteTransaction transaction(db_, std::chrono::seconds(settings_.lockWaitSeconds));
    const RegistryView registry = readRegistry(db_, file_, layout_.inactivateAbsent);
    checkAgainstRegistry(file_, registry, layout_.inactivateAbsent, findings_);
    const MissingTypesAndCostCentres missing = findMissingTypesAndCostCentres(db_, file_);
    const std::vector<ListedFinding> findings =
        findings_.list(file_.packet, file_.rows, request_.texts);
    return simulationPacket(db_, {file_, layout_, registry, missing, findings,
                                  request_.adjustBalance, request_.adjustNewOnly});
  }

 private:
  // The steps before the write lock.
  void prepare() {
    layout_ = readImportLayout(db_, request_.layout);
    checkFile(file_, layout_, findings_);
    // With findings already present checkAndWrite will throw, so hashing would be wasted and
    // passwords_ stays default-constructed.
    if (findings_.empty()) passwords_ = PasswordHashes(file_, settings_);
  }

  // The steps under the write lock, inside the transaction that the caller ends.
  ImportCounts checkAndWrite() {
    const RegistryView registry = readRegistry(db_, file_, layout_.inactivateAbsent);
    checkAgainstRegistry(file_, registry, layout_.inactivateAbsent, findings_);
    // Thrown outside the try below, so the findings reach the caller without the prefix given to
    // database failures.
    if (!findings_.empty()) throw Error(findings_.report(file_.packet, file_.rows, request_.texts));
    try {
      return write(registry);
    } catch (const DatabaseError& e) {
      throw DatabaseError(fmt::format("Importação não realizada: {}", e.what()));
    }
  }

  ImportCounts write(const RegistryView& registry) {
    const std::string now = nowTimestamp();
    const bool undoable = settings_.keepBeforeImages;
    const long long number = writeHistory(db_, request_, now, undoable);
    createTypesAndCostCentres(db_, findMissingTypesAndCostCentres(db_, file_),
                              undoable ? number : 0);
    const std::vector<std::size_t> updatedColumns = layout_.updatedColumns();
    std::optional<BeforeImages> images;
    if (undoable) images.emplace(db_, file_, updatedColumns, number);
    const WrittenConsumers written =
        writeConsumers(db_, {file_, passwords_, registry.absent, updatedColumns, now,
                             settings_.sqliteCacheLimit, &registry, images ? &*images : nullptr});
    if (images) images->finish();
    ImportCounts counts;
    counts.inserted = written.inserted;
    counts.updated = written.updated;
    counts.inactivated = static_cast<std::int64_t>(registry.absent.size());
    counts.skipped = file_.skipped;
    if (request_.adjustBalance)
      counts.adjustments = adjustmentCount(file_, written.isNew, request_.adjustNewOnly);
    counts.importNumber = number;
    finishHistory(db_, counts);
    if (request_.adjustBalance) {
      recordAdjustments(db_, file_, written.isNew, request_.adjustNewOnly, counts.importNumber);
    }
    return counts;
  }

  Database& db_;
  const ImportSettings& settings_;
  const ImportRequest& request_;
  WalCheckpointer* checkpointer_;
  ImportFile file_;
  ImportLayout layout_;
  Findings findings_;
  PasswordHashes passwords_;
};

}  // namespace

ImportCounts importConsumers(Database& db, const ImportSettings& settings, const Dataset& consumers,
                             const ImportRequest& request, WalCheckpointer* checkpointer) {
  try {
    return ImportRun(db, settings, consumers, request, checkpointer).run();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("Importação não realizada: {}", e.what()));
  }
}

Dataset simulateImport(Database& db, const ImportSettings& settings, const Dataset& consumers,
                       const ImportRequest& request) {
  try {
    // The simulation hashes no password: of the settings only the lock wait matters.
    return ImportRun(db, settings, consumers, request, nullptr).simulate();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("Simulação da importação não realizada: {}", e.what()));
  }
}

}  // namespace ci::server
