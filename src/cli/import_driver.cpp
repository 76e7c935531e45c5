#include "cli/import_driver.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "cli/json_report.hpp"
#include "cli/table_output.hpp"
#include "consumer_import/checking/reject_file.hpp"
#include "consumer_import/module/entry.hpp"
#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "consumer_import/services/import_simulation.hpp"
#include "platform/csv_writer.hpp"
#include "platform/error.hpp"
#include "platform/form/person.hpp"

namespace ci::cli {

namespace {

bool isOutcomeOk(EventOutcome outcome) { return outcome == EventOutcome::Done; }

}  // namespace

ImportDriver::ImportDriver(BatchHost& host, ImportOptions options, std::ostream& out,
                           std::ostream& err, bool interactive, bool progressOnTerminal)
    : host_(host),
      options_(std::move(options)),
      out_(out),
      err_(err),
      interactive_(interactive),
      progressOnTerminal_(progressOnTerminal) {
  host_.questionPolicy = [this](const std::string& text) { return answer(text); };
  host_.onRepaint = [this](bool final) { repaint(final); };
  // The log report that the check opens: in batch the log is printed where it opens.
  host_.moduleHandler = [this](std::string_view code, const std::vector<hostlib::ModuleArg>&) {
    if (code == import::kLogReportModule) printLog();
  };
  // The screen says "Arquivo não encontrado. " and puts the focus on the file; a terminal has
  // no focus to show, so the file's name follows on the next line.
  host_.errorDetail = [this](const std::string& text) -> std::string {
    if (window_ == nullptr || text != window_->msgPadrao.Msg("LayoutInvalido")) return {};
    return currentText(window_->cdsArquivo, "NMARQLAYIMP");
  };
}

ImportDriver::~ImportDriver() { closeWindow(); }

DialogAnswer ImportDriver::answer(const std::string& question) {
  out_ << question;
  // The check is what --check asks for; its confirmation is part of the command.
  if (question == window_->msgPadrao.Msg("Conf_Log")) {
    out_ << " Sim\n";
    return DialogAnswer::Yes;
  }
  // The log has been printed (and written with --log) by the time the confirmation offers it,
  // so the offer is declined unless someone at the terminal wants the report.
  const bool logOffer = question == window_->msgPadrao.Msg("Conf_Imp_Log");
  if (options_.yes && !logOffer) {
    out_ << " Sim\n";
    return DialogAnswer::Yes;
  }
  if (!interactive_) {
    out_ << " Não\n";
    return DialogAnswer::No;
  }
  out_ << " [s/N] " << std::flush;
  std::string reply;
  if (!std::getline(std::cin, reply)) reply.clear();
  const bool yes =
      !reply.empty() && (reply[0] == 's' || reply[0] == 'S' || reply[0] == 'y' || reply[0] == 'Y');
  return yes ? DialogAnswer::Yes : DialogAnswer::No;
}

void ImportDriver::repaint(bool final) {
  if (!progressOnTerminal_ || window_ == nullptr) return;
  const auto& w = *window_;
  if (final || !w.panAnimacao.visible()) {
    if (progressShown_) err_ << "\r\033[K" << std::flush;
    progressShown_ = false;
    return;
  }
  std::string label;
  for (const Label* l : {&w.lblArquivo, &w.lblGeraLog, &w.lblVerific})
    if (l->visible()) label = l->caption();
  std::string line = "\r\033[K" + label;
  if (w.pgbImport.visible()) {
    const int span = std::max(1, w.pgbImport.max() - w.pgbImport.min());
    const int pct = std::clamp((w.pgbImport.position() - w.pgbImport.min()) * 100 / span, 0, 100);
    const int filled = pct * 30 / 100;
    line +=
        fmt::format(" [{}{}] {:3}%", std::string(filled, '#'), std::string(30 - filled, ' '), pct);
  }
  err_ << line << std::flush;
  progressShown_ = true;
}

ExitCode ImportDriver::endingSince(std::size_t dialogMark, std::size_t failureMark) const {
  if (host_.failures().size() > failureMark) return ExitCode::Failure;
  const auto& shown = host_.shown();
  for (std::size_t i = dialogMark; i < shown.size(); ++i) {
    // A file that is not there is a failure of the run, not a refusal of the selection.
    if (shown[i].kind == DialogKind::Error &&
        shown[i].text == window_->msgPadrao.Msg("LayoutInvalido"))
      return ExitCode::Failure;
  }
  return ExitCode::Stopped;
}

ExitCode ImportDriver::checkFiles() const {
  namespace fs = std::filesystem;
  for (const std::string& path : options_.files) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) continue;
    if (!fs::is_regular_file(status)) {
      err_ << "erro: não é um arquivo: " << path << '\n';
      return ExitCode::Failure;
    }
    if (!std::ifstream(path, std::ios::binary)) {
      err_ << "erro: não foi possível ler o arquivo " << path << ": " << std::strerror(errno)
           << '\n';
      return ExitCode::Failure;
    }
  }
  if (!options_.rejectsDir.empty()) {
    std::error_code ec;
    fs::create_directories(options_.rejectsDir, ec);
    if (!fs::is_directory(options_.rejectsDir, ec)) {
      err_ << "erro: --rejects: não foi possível criar a pasta " << options_.rejectsDir
           << (ec ? ": " + ec.message() : std::string()) << '\n';
      return ExitCode::Failure;
    }
    // Each file's reject files are named after it: two files of one name, or a reject file
    // that is one of the files read, would lose one of them.
    if (const std::string conflict =
            import::rejectTargetConflict(options_.files, options_.rejectsDir);
        !conflict.empty()) {
      err_ << "erro: --rejects: " << conflict << '\n';
      return ExitCode::Failure;
    }
  }
  // The log is what a check is run for: a file that cannot be written is known before the run.
  if (!options_.logFile.empty()) {
    try {
      checkCsvTarget(options_.logFile);
    } catch (const std::exception& e) {
      err_ << "erro: --log: " << e.what() << '\n';
      return ExitCode::Failure;
    }
  }
  if (!options_.changesFile.empty()) {
    try {
      checkCsvTarget(options_.changesFile);
    } catch (const std::exception& e) {
      err_ << "erro: --changes: " << e.what() << '\n';
      return ExitCode::Failure;
    }
  }
  return ExitCode::Done;
}

ExitCode ImportDriver::openWindow() {
  // The module is linked in rather than loaded: run its load-time step as the loader would.
  import::moduleInitialize();
  try {
    import::IniProc();
  } catch (const std::exception& e) {
    err_ << "erro: " << e.what() << '\n';
    return ExitCode::Failure;
  }
  window_ = import::frmImportConsu.get();
  if (window_ == nullptr) return ExitCode::Failure;
  // The first activation that fetches the defaults can fail and leave the window up: the
  // failure has been reported; nothing further would work without the server.
  if (!import::boActivate) return ExitCode::Failure;
  return ExitCode::Done;
}

void ImportDriver::closeWindow() {
  if (window_ == nullptr) return;
  Person(*window_).close();
  window_ = nullptr;
  import::moduleFinalize();
}

ExitCode ImportDriver::selectClientAndLayout() {
  auto& w = *window_;
  Person person(w);
  const std::size_t dialogs = host_.mark(), failures = host_.failureMark();
  auto ok = [&](EventOutcome outcome) { return isOutcomeOk(outcome); };

  bool done = ok(person.click(options_.clientFromFile ? static_cast<Control&>(w.rdbClienteTxt)
                                                      : static_cast<Control&>(w.rdbClienteInf)));
  if (done && !options_.clientFromFile && options_.client)
    done = ok(person.type(w.medCdCliente, *options_.client));
  // Moving on to the layout leaves the client group, which checks the client and proposes the
  // branch's default layout; a layout named on the command line is typed over it.
  if (done)
    done = ok(options_.layout ? person.type(w.edtCdLayout, *options_.layout)
                              : person.focus(w.edtCdLayout));
  // The box stays as the first activation set it unless the command line says otherwise.
  if (done && options_.adjustNewOnly) {
    if (!w.chbAjuSaldConsNovo.enabledInContext())
      err_ << "aviso: a filial não ajusta saldos na importação; "
           << (*options_.adjustNewOnly ? "--adjust-new-only" : "--adjust-all")
           << " não tem efeito\n";
    else if (w.chbAjuSaldConsNovo.checked() != *options_.adjustNewOnly)
      done = ok(person.click(w.chbAjuSaldConsNovo));
  }
  // Leaving the filter panel insists on a layout and fetches its file list.
  if (done) done = ok(person.focus(w.dbgTabela));
  if (!done || w.focused() != &w.dbgTabela) return endingSince(dialogs, failures);
  if (!w.edtNmLayout.text().empty())
    out_ << "Layout " << w.edtCdLayout.text() << " - " << w.edtNmLayout.text() << '\n';
  if (!options_.clientFromFile && !w.edtNmCliente.text().empty())
    out_ << "Cliente " << w.medCdCliente.text() << " - " << w.edtNmCliente.text() << '\n';
  return ExitCode::Done;
}

ExitCode ImportDriver::nameFiles() {
  auto& w = *window_;
  Person person(w);
  const int tables = w.cdsArquivo.active() ? w.cdsArquivo.recordCount() : 0;
  if (static_cast<int>(options_.files.size()) != tables) {
    err_ << fmt::format(
        "erro: o layout {} tem {} tabela(s); informe --file {} vez(es), na ordem "
        "das tabelas (foram {})\n",
        w.edtCdLayout.text(), tables, tables, options_.files.size());
    return ExitCode::Usage;
  }
  const std::size_t dialogs = host_.mark(), failures = host_.failureMark();
  for (int i = 0; i < tables; ++i) {
    if (!isOutcomeOk(person.selectRow(w.dbgTabela, i + 1)) ||
        !isOutcomeOk(person.typeInCell(w.dbgTabela, options_.files[static_cast<std::size_t>(i)])))
      return endingSince(dialogs, failures);
  }
  // Return posts the last name typed, as it does in the grid.
  if (!isOutcomeOk(person.pressKey(w.dbgTabela, keys::Return)))
    return endingSince(dialogs, failures);
  return ExitCode::Done;
}

ExitCode ImportDriver::load() {
  auto& w = *window_;
  if (!w.btfCarregar.enabled()) {
    err_ << "erro: o comando Carregar dados não está disponível para esta seleção\n";
    return ExitCode::Stopped;
  }
  const std::size_t dialogs = host_.mark(), failures = host_.failureMark();
  const EventOutcome outcome = Person(w).click(w.btfCarregar);
  repaint(true);
  printCounts();
  loaded_ = w.edtNrReg.text().empty() ? 0 : std::atoi(w.edtNrReg.text().c_str());
  if (!isOutcomeOk(outcome) || host_.failures().size() > failures)
    return endingSince(dialogs, failures);
  if (options_.preview > 0) printPreview();
  return ExitCode::Done;
}

ExitCode ImportDriver::check() {
  auto& w = *window_;
  if (!w.btfGeraLog.enabled()) {
    err_ << "erro: o comando Gerar log não está disponível: nenhum registro carregado\n";
    return ExitCode::Stopped;
  }
  const std::size_t dialogs = host_.mark(), failures = host_.failureMark();
  const EventOutcome outcome = Person(w).click(w.btfGeraLog);
  repaint(true);
  if (!isOutcomeOk(outcome) || host_.failures().size() > failures)
    return endingSince(dialogs, failures);
  out_ << "Reg. Imp: " << w.edtRegImp.text() << '\n';
  return ExitCode::Done;
}

ExitCode ImportDriver::confirm() {
  auto& w = *window_;
  if (!w.sbtConfirma.enabled()) {
    err_ << "erro: o comando Confirmar não está disponível: nenhum registro carregado\n";
    return ExitCode::Stopped;
  }
  const std::size_t dialogs = host_.mark(), failures = host_.failureMark();
  const EventOutcome outcome = Person(w).click(w.sbtConfirma);
  repaint(true);
  if (host_.failures().size() > failures) return ExitCode::Failure;
  // The import happened exactly when the window said so; any other ending (a question answered
  // No, the log offer taken, the blocking rule) left the registry untouched.
  const std::string success = w.msgPadrao.Msg("ImpSuces");
  for (std::size_t i = dialogs; i < host_.shown().size(); ++i)
    if (host_.shown()[i].text == success) return ExitCode::Done;
  (void)outcome;
  return endingSince(dialogs, failures);
}

void ImportDriver::printCounts() const {
  const auto& w = *window_;
  out_ << "Reg. Carregados: " << (w.edtNrReg.text().empty() ? "0" : w.edtNrReg.text())
       << "  Reg. Imp: " << (w.edtRegImp.text().empty() ? "0" : w.edtRegImp.text()) << '\n';
}

void ImportDriver::printLog() const {
  const Dataset& log = window_->logTable();
  if (!log.active() || log.isEmpty()) {
    out_ << "Log: nenhuma ocorrência.\n";
    return;
  }
  out_ << "Log (" << log.recordCount() << " ocorrência(s)), " << clientNamed() << ":\n";
  for (const auto& [finding, count] : countBy(log, "DSLOGIMP"))
    out_ << fmt::format("  {:>6}  {}\n", count, finding);
  out_ << '\n';
  // A terminal shows the first findings; the whole log goes to the file of --log.
  constexpr std::size_t kShown = 50;
  printTable(tableOf(log, kShown), out_);
  const auto total = static_cast<std::size_t>(log.recordCount());
  if (total > kShown)
    out_ << "... e mais " << total - kShown << " ocorrência(s)"
         << (options_.logFile.empty() ? "; use --log ARQUIVO.csv para o log completo" : "") << '\n';
}

std::string ImportDriver::clientNamed() const {
  const auto& w = *window_;
  if (!options_.clientFromFile) {
    std::string named = "cliente " + w.medCdCliente.text();
    if (!w.edtNmCliente.text().empty()) named += " - " + w.edtNmCliente.text();
    return named;
  }
  // The client parameter lists the file's client codes, each followed by "_".
  std::vector<std::string> codes;
  const std::string& list = w.clientParameter();
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find('_', at), list.size());
    if (end > at) codes.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  std::string named = codes.size() == 1 ? "cliente do arquivo " : "clientes do arquivo ";
  for (std::size_t i = 0; i < codes.size(); ++i) named += (i ? ", " : "") + codes[i];
  return named;
}

ExitCode ImportDriver::writeLogFile(ExitCode code) const {
  if (options_.logFile.empty() || window_ == nullptr) return code;
  const Dataset& log = window_->logTable();
  if (!log.active()) {
    // Nothing was checked: a log file from an earlier run stays as it was.
    err_ << "aviso: nenhuma verificação foi feita; o log não foi gravado em " << options_.logFile
         << '\n';
    return code;
  }
  try {
    saveCsv(log, options_.logFile);
  } catch (const std::exception& e) {
    err_ << "erro: " << e.what() << '\n';
    return ExitCode::Failure;
  }
  return code;
}

ExitCode ImportDriver::reportSimulation(ExitCode code) const {
  const auto& w = *window_;
  if (!w.serverVerdict().ran) {
    err_ << "aviso: o servidor não simula a importação (versão anterior); só a verificação foi "
            "feita\n";
    return code;
  }
  out_ << w.serverVerdict().counts << '\n';
  const std::vector<import::SimulatedChange> changes = import::simulatedChanges(w.cdsSimulacao);
  // With --trace, how the client of each change's row was found, by its client and consumer
  // codes (those the server answers with); an inactivation has no row of the file.
  std::map<std::pair<std::string, std::string>, import::loading::ClientTrace, std::less<>> traces;
  if (options_.trace && w.cdsConsumidor.active()) {
    const Dataset& rows = w.cdsConsumidor;
    const int client = rows.fieldIndex("CDCLIENTE"), consumer = rows.fieldIndex("CDCONSUMIDOR");
    for (RowId row : rows.rowsInDefaultOrder())
      if (const auto trace = w.rowOrigins.clientOf(row))
        traces.insert_or_assign({std::string(rows.textViewAt(row, client)),
                                 std::string(rows.textViewAt(row, consumer))},
                                *trace);
  }
  // The answer numbers the packet's rows; the list names the files' lines, and the file when
  // the load read several.
  const import::loading::PacketLines lines = w.packetLines();
  const bool severalFiles = w.rowOrigins.files.size() > 1;
  const auto cells = [&](const import::SimulatedChange& c) {
    const import::loading::PacketPlace place =
        c.line > 0 ? lines.at(c.line) : import::loading::PacketPlace{};
    std::vector<std::string> row;
    if (severalFiles) row.push_back(place.file);
    for (std::string cell : {place.line > 0 ? std::to_string(place.line) : std::string(), c.client,
                             c.consumer, c.name, c.action, c.field, c.before, c.after})
      row.push_back(std::move(cell));
    if (options_.trace) {
      const auto it = c.line > 0 ? traces.find(std::pair(c.client, c.consumer)) : traces.end();
      row.emplace_back(it != traces.end() ? import::loading::clientTraceText(it->second)
                                          : std::string_view());
    }
    return row;
  };
  std::vector<std::string> header = {"Linha", "Cliente", "Consumidor",     "Nome",
                                     "Ação",  "Campo",   "Valor anterior", "Valor novo"};
  if (severalFiles) header.insert(header.begin(), "Arquivo");
  if (options_.trace) header.emplace_back("Cliente encontrado por");
  if (changes.empty()) {
    out_ << "A importação não mudaria nada no cadastro.\n";
  } else {
    constexpr std::size_t kShown = 50;
    out_ << "Alterações (" << changes.size() << "):\n";
    TextTable t;
    t.header = header;
    for (std::size_t i = 0; i < changes.size() && i < kShown; ++i)
      t.rows.push_back(cells(changes[i]));
    printTable(t, out_);
    if (changes.size() > kShown)
      out_ << "... e mais " << changes.size() - kShown << " alteração(ões)"
           << (options_.changesFile.empty() ? "; use --changes ARQUIVO.csv para a lista completa"
                                            : "")
           << '\n';
  }
  if (options_.changesFile.empty()) return code;
  try {
    saveCsvRows(options_.changesFile, [&](CsvWriter& csv) {
      for (const std::string& h : header) csv.cell(h);
      csv.endRow();
      for (const import::SimulatedChange& c : changes) {
        for (const std::string& cell : cells(c)) csv.cell(cell);
        csv.endRow();
      }
    });
  } catch (const std::exception& e) {
    err_ << "erro: " << e.what() << '\n';
    return ExitCode::Failure;
  }
  return code;
}

ExitCode ImportDriver::writeRejectFiles(ExitCode code) const {
  if (options_.rejectsDir.empty() || window_ == nullptr) return code;
  const auto& w = *window_;
  if (!w.logTable().active()) {
    err_ << "aviso: nenhuma verificação foi feita; as linhas recusadas não foram gravadas em "
         << options_.rejectsDir << '\n';
    return code;
  }
  const auto perFile = w.rejectedLinesByFile();
  try {
    for (std::size_t i = 0; i < perFile.size(); ++i) {
      const std::string& path = w.rowOrigins.files[i];
      import::writeRejects(path, perFile[i], options_.rejectsDir);
      out_ << import::fileLineCount(perFile[i]) << " linha(s) recusada(s) de " << path << " em "
           << import::rejectFileNames(path, options_.rejectsDir).lines << '\n';
    }
  } catch (const std::exception& e) {
    err_ << "erro: " << e.what() << '\n';
    return ExitCode::Failure;
  }
  return code;
}

void ImportDriver::printPreview() const {
  const auto& w = *window_;
  const Dataset& rows = w.cdsConsumidor;
  if (!rows.active()) return;
  // The grid's own columns and cell texts, so the password columns show their mask. Columns
  // that no previewed row fills are left out: most layouts feed a handful of the 57.
  const auto columns = w.dbgDados.shownColumns();
  std::vector<RowId> previewed;
  for (RowId row : rows.visibleRows()) {
    if (static_cast<int>(previewed.size()) >= options_.preview) break;
    previewed.push_back(row);
  }
  std::vector<int> filled;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    for (RowId row : previewed)
      if (!w.dbgDados.cellText(row, c).empty()) {
        filled.push_back(c);
        break;
      }
  TextTable t;
  for (int c : filled) {
    const auto& col = columns[static_cast<std::size_t>(c)];
    t.header.push_back(col.title.empty() ? rows.fieldDef(rows.fieldIndex(col.fieldName)).label()
                                         : col.title);
  }
  if (options_.trace) t.header.emplace_back("Cliente encontrado por");
  for (RowId row : previewed) {
    std::vector<std::string> cells;
    for (int c : filled) cells.push_back(w.dbgDados.cellText(row, c));
    if (options_.trace) {
      const auto trace = w.rowOrigins.clientOf(row);
      cells.emplace_back(trace ? import::loading::clientTraceText(*trace) : std::string_view());
    }
    t.rows.push_back(std::move(cells));
  }
  out_ << "Primeiros " << previewed.size() << " registro(s) carregado(s):\n";
  printTable(t, out_, 24);
}

ExitCode ImportDriver::run() {
  ExitCode code = checkFiles();
  if (code == ExitCode::Done) code = openWindow();
  if (code == ExitCode::Done) code = selectClientAndLayout();
  if (code == ExitCode::Done) code = nameFiles();
  if (code == ExitCode::Done) code = load();
  if (code == ExitCode::Done && options_.check) code = check();
  if (code == ExitCode::Done && options_.dryRun) code = reportSimulation(code);
  // A check alone that found something: done, and a script can tell it from a clean file. The
  // rule is the confirmation's for offering the log: any row in it, notes included; and
  // anything the server would refuse the import for.
  if (code == ExitCode::Done && options_.check && !options_.confirm &&
      (!window_->logTable().isEmpty() || !window_->serverVerdict().findings.empty()))
    code = ExitCode::Findings;
  if (code == ExitCode::Done && options_.confirm) code = confirm();
  if (window_ != nullptr) code = writeLogFile(code);
  if (window_ != nullptr) code = writeRejectFiles(code);
  if (options_.json) {
    RunReport r;
    r.exitCode = toInt(code);
    r.loaded = loaded_;
    if (window_ != nullptr) {
      if (window_->logTable().active()) {
        r.log = &window_->logTable();
        const std::string& regImp = window_->edtRegImp.text();
        r.importable = regImp.empty() ? 0 : std::atoi(regImp.c_str());
      }
      r.importKey = window_->importKey;
      r.outcome = window_->lastImport;
    }
    report_ = runReportJson(r);
  }
  closeWindow();
  return code;
}

ExitCode ImportDriver::listLayouts() {
  ExitCode code = openWindow();
  if (code != ExitCode::Done) return code;
  bool listed = false;
  host_.listHandler = [&](const LookupRequest& request) {
    listed = true;
    TextTable t;
    for (int f : request.fields) t.header.push_back(request.data->fieldDef(f).label());
    for (RowId row : request.data->visibleRows()) {
      std::vector<std::string> cells;
      for (int f : request.fields) cells.push_back(request.data->valueAt(row, f).asText());
      t.rows.push_back(std::move(cells));
    }
    out_ << request.title << '\n';
    printTable(t, out_);
  };
  const std::size_t dialogs = host_.mark(), failures = host_.failureMark();
  const EventOutcome outcome = Person(*window_).click(window_->btpLayout);
  if (host_.failures().size() > failures)
    code = ExitCode::Failure;
  else if (!listed && outcome != EventOutcome::Done)
    code = endingSince(dialogs, failures);
  closeWindow();
  return code;
}

}  // namespace ci::cli
