// The log report's plug-in: the entries a host finds by name after loading the library by the
// module code. The report opens with arguments (the window whose log it shows), so its entry
// takes them; the package hooks are those of every module.
#include <cstddef>
#include <string>
#include <variant>

#include "hostlib/host.hpp"
#include "hostlib/import_log_view.hpp"
#include "hostlib/package_info.hpp"
#include "hostlib/screen_codes.hpp"
#include "logreport/entry.hpp"
#include "logreport/log_report_window.hpp"
#include "platform/error.hpp"
#include "platform/form/form.hpp"

namespace {

constexpr const char* kRequires[] = {"hostlib", "platform"};
constexpr ci::hostlib::PackageInfo kPackageInfo{
    ci::hostlib::kLogReportScreenCode.data(), kRequires,
    static_cast<int>(sizeof kRequires / sizeof kRequires[0])};

// The window handed over carries the log as its table cdsLogImp; the import window also tells
// the client parameter of the run through the view it implements (a header-only interface).
void open(const ci::hostlib::ModuleArg* args, std::size_t count) {
  ci::Form* const* form = count == 1 ? std::get_if<ci::Form*>(&args[0]) : nullptr;
  if (!form || !*form)
    throw ci::Error("o log de importação abre com um argumento: a janela cujo log ele mostra");
  const ci::Dataset* log = (*form)->findDataset("cdsLogImp");
  if (!log) throw ci::Error("a janela '" + (*form)->name() + "' não tem log (cdsLogImp)");
  std::string client;
  ci::hostlib::ServerVerdict server;
  if (auto* view = dynamic_cast<ci::hostlib::ImportLogView*>(*form)) {
    client = view->clientParameter();
    server = view->serverVerdict();
  }
  ci::logreport::openLogReport(*log, client, server);
}

}  // namespace

extern "C" {

// Opens the report with the arguments the calling module gave LoadBPL.
__attribute__((visibility("default"))) void IniProcArgs(const ci::hostlib::ModuleArg* args,
                                                        std::size_t count) {
  open(args, count);
}

__attribute__((visibility("default"))) void Initialize() {}

__attribute__((visibility("default"))) void Finalize() { ci::logreport::closeLogReport(); }

__attribute__((visibility("default"))) const ci::hostlib::PackageInfo* GetPackageInfoTable() {
  return &kPackageInfo;
}
}
