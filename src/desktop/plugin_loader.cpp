/*
 * Finds module libraries by code, loads them with dlopen and calls their entry points by symbol
 * name. open() relies on load(), which returns the recorded entry or loads the library and appends
 * it to loaded_. That vector thus keeps load order, which unloadAll() walks from the back. Listing
 * the screens only looks for files and loads nothing.
 */
#include "desktop/plugin_loader.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "hostlib/screen_codes.hpp"
#include "platform/error.hpp"

namespace ci::desktop {

const std::vector<ScreenModule>& knownScreens() {
  static const std::vector<ScreenModule> screens = {
      {std::string(hostlib::kImportScreenCode), "Importação de Consumidor"},
  };
  return screens;
}

namespace {
using IniProcFn = void (*)();
using IniProcArgsFn = void (*)(const hostlib::ModuleArg*, std::size_t);
using HookFn = void (*)();
}  // namespace

// The cast matters: isalnum is undefined for negative values, which bytes of accented UTF-8 text
// can be where char is signed.
bool validModuleCode(std::string_view code) {
  return !code.empty() && code.size() <= 64 && std::all_of(code.begin(), code.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

PluginLoader::PluginLoader(std::vector<std::string> searchPath)
    : searchPath_(std::move(searchPath)) {}

PluginLoader::~PluginLoader() { unloadAll(); }

// The first folder holding the library wins. The error_code overload makes a folder that cannot be
// examined count as no match instead of throwing.
std::string PluginLoader::find(std::string_view code) const {
  if (!validModuleCode(code)) return {};
  for (const std::string& dir : searchPath_) {
    const auto path = std::filesystem::path(dir) / fmt::format("lib{}.so", code);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
  }
  return {};
}

std::vector<ScreenModule> PluginLoader::screens() const {
  std::vector<ScreenModule> found;
  for (const ScreenModule& m : knownScreens())
    if (!find(m.code).empty()) found.push_back(m);
  return found;
}

// The reference points into a vector, so a later load may invalidate it.
PluginLoader::Loaded& PluginLoader::load(std::string_view code) {
  for (Loaded& l : loaded_)
    if (l.code == code) return l;
  const std::string path = find(code);
  if (path.empty())
    throw Error(fmt::format(
        "módulo {} não encontrado (procurado como lib{}.so nas pastas de módulos)", code, code));
  // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
  // call; RTLD_LOCAL keeps one module's symbols from resolving another's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw Error(fmt::format("falha ao carregar o módulo {}: {}", code, ::dlerror()));
  // The hook is optional, and the module is recorded only after it returns.
  if (auto init = reinterpret_cast<HookFn>(::dlsym(handle, "Initialize"))) init();
  loaded_.push_back({std::string(code), handle});
  return loaded_.back();
}

void PluginLoader::open(std::string_view code, const std::vector<hostlib::ModuleArg>& args) {
  Loaded& l = load(code);
  // Without arguments IniProcArgs still serves as fallback, with a count of 0; with arguments
  // IniProc is not tried, so none are silently dropped.
  if (args.empty()) {
    if (auto entry = reinterpret_cast<IniProcFn>(::dlsym(l.handle, "IniProc"))) return entry();
  }
  if (auto entry = reinterpret_cast<IniProcArgsFn>(::dlsym(l.handle, "IniProcArgs")))
    return entry(args.data(), args.size());
  throw Error(
      fmt::format("o módulo {} não tem entrada que receba {} argumento(s)", code, args.size()));
}

void PluginLoader::unloadAll() {
  while (!loaded_.empty()) {
    // Copied and removed before its hook runs, so a repeated call, such as the destructor's, finds
    // nothing to finalize twice.
    Loaded l = loaded_.back();
    loaded_.pop_back();
    if (auto fin = reinterpret_cast<HookFn>(::dlsym(l.handle, "Finalize"))) fin();
    // The libraries stay mapped: objects they registered (type information, static tables)
    // may still be referenced until the process ends.
  }
}

}  // namespace ci::desktop
