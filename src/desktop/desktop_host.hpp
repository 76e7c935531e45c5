#pragma once
// The desktop host: the host application's main window (child-window area, the menu of its
// modules, a status bar with branch, operator and server), the Host that modules reach through
// the host library, and the views of the windows the modules show. Windows come and go with
// their models: a window shown by a module gets a view (Form::show reaches formShowing), a
// window closed and released loses it before any module code runs again.
#include <QElapsedTimer>
#include <QMainWindow>
#include <memory>
#include <vector>

#include "desktop/host_options.hpp"
#include "desktop/plugin_loader.hpp"
#include "hostlib/host.hpp"
#include "logreport/report_output.hpp"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace ci::desktop {

class FormView;

class DesktopHost : public hostlib::Host, public logreport::ReportOutput {
 public:
  // Opens the database (and, without --server, the in-process server's connection to it) and
  // builds the main window. Throws Error when the database cannot be opened.
  explicit DesktopHost(HostOptions options);
  ~DesktopHost() override;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  QMainWindow* mainWindow() const { return main_.get(); }
  QMdiArea* area() const { return area_; }
  PluginLoader& plugins() { return plugins_; }
  const HostOptions& options() const { return options_; }

  // Opens a module from the host's menu; a failure is reported, not thrown.
  void openModule(const std::string& code);
  FormView* viewOf(const Form& form) const;
  FormView* activeView() const;
  std::vector<FormView*> views() const;
  // Ends the session: the views go, then the modules are finalised.
  void shutdown();

  // ---- FormHost ----
  DialogAnswer messageDialog(DialogKind kind, const std::string& text,
                             DialogButtons buttons) override;
  void reportError(const std::string& message) override;
  std::optional<int> pickFromList(const LookupRequest& request) override;
  std::optional<std::string> openFileDialog(const OpenFileRequest& request) override;
  std::optional<std::string> folderDialog(const FolderRequest& request) override;
  void formShowing(Form& form) override;

  // ---- Host ----
  const hostlib::HostSettings& settings() const override { return settings_; }
  Database* database() override { return db_.get(); }
  std::unique_ptr<RemoteConnection> createServerConnection(std::string_view serverName) override;
  void showBusy(int kind) override;
  void hideBusy() override;
  void setHourglass(bool on) override;
  void processEvents() override;
  void loadModule(std::string_view code, const std::vector<hostlib::ModuleArg>& args) override;
  void refreshCache(std::string_view table) override;
  // In the status bar, until the next message replaces it.
  void showStatus(const std::string& text) override;

  // ---- ReportOutput ----
  std::optional<std::string> saveFileDialog(const logreport::SaveFileRequest& request) override;
  void writePdf(const logreport::ReportDocument& document, const std::string& path) override;

 private:
  void buildMainWindow();
  void purgeReleased();
  void activated(QMdiSubWindow* sub);
  QWidget* dialogParent() const;

  HostOptions options_;
  hostlib::HostSettings settings_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<Database> serverDb_;
  PluginLoader plugins_;
  std::unique_ptr<QMainWindow> main_;
  QMdiArea* area_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QLabel* busyLabel_ = nullptr;
  std::vector<std::unique_ptr<FormView>> views_;
  std::vector<QAction*> mergedMenus_;
  QElapsedTimer sinceEvents_;
  int busy_ = 0;
  bool hourglass_ = false;
};

}  // namespace ci::desktop
