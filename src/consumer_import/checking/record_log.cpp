// The record checks of the current consumer row and the writer of its log rows (Gera_Log,
// Insere_Log).
#include <optional>

#include "consumer_import/checking/check_run.hpp"
#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"

namespace ci::import {
namespace {

// Each finding becomes a log row at once, so that a look-up failing later in the same row
// leaves the findings made before it in the log. Every row carries the consumer fields read
// once for the checks (what Insere_Log would read again: the row does not change meanwhile).
class LogFindings : public FindingSink {
 public:
  LogFindings(CheckRun& run, const LogConsumerValues& consumer) : run_(run), consumer_(consumer) {}
  void found(const RecordFinding& f) override {
    run_.writeLog(f.key, consumer_, kNoRow, f.blocksImport);
    if (f.blocksImport) boParaImp = true;
  }

 private:
  CheckRun& run_;
  const LogConsumerValues& consumer_;
};

}  // namespace

void TfrmImportConsu::Insere_Log(const std::string& key) {
  std::optional<CheckRun> own;
  CheckRun& run = currentOrOwnRun(*this, own);
  run.writeLog(key, run.consumerFields().current());
}

void TfrmImportConsu::Gera_Log() {
  std::optional<CheckRun> own;
  CheckRun& run = currentOrOwnRun(*this, own);
  CheckRun::Scope scope(run);  // the log rows of this row go through the same run
  const CheckRun::CurrentRow row = run.currentRow();
  LogFindings sink(run, row.log);
  runRecordChecks(row.record, run.settings(), run, sink);
}

}  // namespace ci::import
