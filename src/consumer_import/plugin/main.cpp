// The plug-in library's exported entries, with C linkage so that a host finds them by name
// after loading the library by its module code: the screen's entry and the package hooks.
#include "consumer_import/module/entry.hpp"
#include "consumer_import/module/module_state.hpp"
#include "hostlib/package_info.hpp"
#include "hostlib/screen_codes.hpp"

namespace {

constexpr const char* kRequires[] = {"hostlib", "platform"};
constexpr ci::hostlib::PackageInfo kPackageInfo{
    ci::hostlib::kImportScreenCode.data(), kRequires,
    static_cast<int>(sizeof kRequires / sizeof kRequires[0])};

}  // namespace

extern "C" {

// Opens the import screen. Errors pass to the host, which calls the entry from C++.
__attribute__((visibility("default"))) void IniProc() { ci::import::IniProc(); }

__attribute__((visibility("default"))) void Initialize() { ci::import::moduleInitialize(); }

__attribute__((visibility("default"))) void Finalize() { ci::import::moduleFinalize(); }

__attribute__((visibility("default"))) const ci::hostlib::PackageInfo* GetPackageInfoTable() {
  return &kPackageInfo;
}
}
