#include "cli/batch_host.hpp"

#include <ostream>

#include "platform/error.hpp"

namespace ci::cli {

BatchHost::BatchHost(hostlib::HostSettings settings, Database* db, ConnectionFactory factory,
                     std::ostream& out, std::ostream& err)
    : settings_(std::move(settings)), db_(db), factory_(std::move(factory)), out_(out), err_(err) {}

DialogAnswer BatchHost::messageDialog(DialogKind kind, const std::string& text,
                                      DialogButtons buttons) {
  // A dialog interrupts the progress line; finish it first so the text stands on its own line.
  if (onRepaint) onRepaint(true);
  DialogAnswer answer = DialogAnswer::Ok;
  if (buttons == DialogButtons::YesNo || buttons == DialogButtons::OkCancel) {
    answer = questionPolicy ? questionPolicy(text) : DialogAnswer::No;
    if (buttons == DialogButtons::OkCancel && answer == DialogAnswer::Yes)
      answer = DialogAnswer::Ok;
    if (buttons == DialogButtons::OkCancel && answer == DialogAnswer::No)
      answer = DialogAnswer::Cancel;
  } else if (kind == DialogKind::Error || kind == DialogKind::Warning) {
    // A warning does not stop the run; it is told apart from the errors as the front end's own
    // warnings are.
    err_ << (kind == DialogKind::Warning ? "aviso: " : "") << text << '\n';
    if (errorDetail) {
      if (const std::string detail = errorDetail(text); !detail.empty()) err_ << detail << '\n';
    }
  } else {
    out_ << text << '\n';
  }
  shown_.push_back({kind, text, answer});
  return answer;
}

void BatchHost::showStatus(const std::string& text) {
  if (onRepaint) onRepaint(true);
  out_ << text << '\n';
}

void BatchHost::reportError(const std::string& message) {
  if (onRepaint) onRepaint(true);
  err_ << "erro: " << message << '\n';
  failures_.push_back(message);
}

std::optional<int> BatchHost::pickFromList(const LookupRequest& request) {
  if (listHandler) listHandler(request);
  return std::nullopt;
}

std::optional<std::string> BatchHost::openFileDialog(const OpenFileRequest&) {
  // Files are named on the command line and typed into the file list; there is no dialog.
  return std::nullopt;
}

std::unique_ptr<RemoteConnection> BatchHost::createServerConnection(std::string_view serverName) {
  if (!factory_) throw Error("nenhum servidor de aplicação está configurado");
  return factory_(serverName);
}

void BatchHost::processEvents() {
  if (!onRepaint) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRepaint_ < std::chrono::milliseconds(30)) return;
  lastRepaint_ = now;
  onRepaint(false);
}

void BatchHost::loadModule(std::string_view code, const std::vector<hostlib::ModuleArg>& args) {
  if (moduleHandler) moduleHandler(code, args);
}

}  // namespace ci::cli
