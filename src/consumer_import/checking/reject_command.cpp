// The rejected lines of the last check: computed once for both hosts (the batch front end's
// --rejects, the desktop's menu command), and written into a folder that the person chooses.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "consumer_import/checking/reject_file.hpp"
#include "consumer_import/module/import_window.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_routines.hpp"
#include "platform/error.hpp"

namespace ci::import {
namespace {

namespace fs = std::filesystem;

// The findings that a refusal lists, one a line: "Linha R, consumidor C: TEXT", R the packet's
// row.
std::vector<std::pair<std::int64_t, std::string>> listedFindings(std::string_view refusal) {
  constexpr std::string_view kConsumer = ", consumidor ", kText = ": ";
  std::vector<std::pair<std::int64_t, std::string>> out;
  while (!refusal.empty()) {
    const std::size_t end = refusal.find('\n');
    const auto listed = loading::listedFinding(refusal.substr(0, end));
    refusal = end == std::string_view::npos ? std::string_view() : refusal.substr(end + 1);
    if (!listed || !listed->rest.starts_with(kConsumer)) continue;
    const std::size_t text = listed->rest.find(kText, kConsumer.size());
    if (text == std::string_view::npos) continue;
    out.emplace_back(listed->position, std::string(listed->rest.substr(text + kText.size())));
  }
  return out;
}

}  // namespace

std::vector<std::vector<RejectedLine>> TfrmImportConsu::rejectedLinesByFile() const {
  return rejectedLines(rowOrigins, rowsInvalid, rowFindings, serverFindings);
}

void TfrmImportConsu::setRejectsReady(bool ready) {
  rejectsReady = ready;
  mnuRejeitadas.setEnabled(ready);
}

void TfrmImportConsu::keepRefusalFindings(const std::string& refusal) {
  serverFindings.clear();
  const loading::PacketLines lines = packetLines();
  std::vector<loading::ServerRowFinding> listed;
  for (auto& [position, text] : listedFindings(refusal))
    listed.push_back({lines.rowAt(position), std::move(text)});
  // A long refusal lists only its first findings; the simulation, on the same checks, has them
  // all. Without it (a server of an earlier version, a failure) the listed ones are kept.
  if (refusal.find("\n... e mais ") != std::string::npos) {
    try {
      if (simulateImport() && !serverFindings.empty()) return;
    } catch (const Abort&) {
      throw;
    } catch (const std::exception&) {
      // The refusal is what the user is told about; the listed findings still name lines.
    }
  }
  serverFindings = std::move(listed);
}

void TfrmImportConsu::mnuRejeitadasClick(Control*) {
  if (!rejectsReady) return;
  if (fdgRejeitadas.folder().empty() && !rowOrigins.files.empty())
    fdgRejeitadas.setFolder(fs::path(rowOrigins.files.front()).parent_path().string());
  if (!fdgRejeitadas.execute()) return;
  const std::string dir = fdgRejeitadas.folder();
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    hostlib::MensErro(
        fmt::format("As linhas rejeitadas não foram gravadas: '{}' não é uma pasta{}.", dir,
                    ec ? ": " + ec.message() : std::string()));
  if (const std::string conflict = rejectTargetConflict(rowOrigins.files, dir); !conflict.empty())
    hostlib::MensErro(fmt::format("As linhas rejeitadas não foram gravadas: {}.", conflict));
  const auto perFile = rejectedLinesByFile();
  std::string written;
  try {
    for (std::size_t i = 0; i < perFile.size(); ++i) {
      const std::string& source = rowOrigins.files[i];
      writeRejects(source, perFile[i], dir);
      const RejectFileNames names = rejectFileNames(source, dir);
      written += fmt::format("\n{}: {} linha(s) em {}; os motivos em {}", source,
                             fileLineCount(perFile[i]), names.lines, names.reasons);
    }
  } catch (const std::exception& e) {
    hostlib::MensErro(
        fmt::format("As linhas rejeitadas não foram gravadas. {}{}", e.what(),
                    written.empty() ? std::string() : "\nGravadas antes da falha:" + written));
  }
  hostlib::host().messageDialog(DialogKind::Information, "Linhas rejeitadas gravadas:" + written,
                                DialogButtons::Ok);
}

}  // namespace ci::import
