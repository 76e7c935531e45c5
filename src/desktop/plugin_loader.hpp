#pragma once
// Loads modules as plug-in libraries by their codes: lib<CODE>.so from the search path, loaded
// once, its load-time hook run once; at the end the unload-time hooks run in reverse order.
// A module opens through its entry: IniProc() without arguments, IniProcArgs(args, n) with.
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/host.hpp"

namespace ci::desktop {

// A screen the host's menu offers: its module code and the caption of its menu entry.
struct ScreenModule {
  std::string code;
  std::string caption;
};
// The screens this host knows how to offer; the menu lists those found on the search path.
const std::vector<ScreenModule>& knownScreens();

class PluginLoader {
 public:
  explicit PluginLoader(std::vector<std::string> searchPath);
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // Where lib<CODE>.so is, or empty.
  std::string find(std::string_view code) const;
  // The known screens whose libraries are on the search path.
  std::vector<ScreenModule> screens() const;
  // Loads (once) and opens the module. Throws Error naming the code when it cannot be found or
  // loaded or lacks the entry; the entry's own errors pass through.
  void open(std::string_view code, const std::vector<hostlib::ModuleArg>& args);
  // Runs every loaded module's unload-time hook (last loaded first) and unloads them.
  void unloadAll();

 private:
  struct Loaded {
    std::string code;
    void* handle;
  };
  Loaded& load(std::string_view code);
  std::vector<std::string> searchPath_;
  std::vector<Loaded> loaded_;
};

// A module code is letters and digits only, so a code never names a path.
bool validModuleCode(std::string_view code);

}  // namespace ci::desktop
