#include "desktop/desktop_host.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "appserver/in_process_connection.hpp"
#include "appserver/schema.hpp"
#include "desktop/dialogs.hpp"
#include "desktop/form_view.hpp"
#include "desktop/pdf_report.hpp"
#include "desktop/qt_text.hpp"
#include "hostlib/host_database.hpp"
#include "platform/database.hpp"
#include "platform/database_url.hpp"
#include "platform/error.hpp"
#include "platform/net_connection.hpp"

namespace ci::desktop {

namespace {

// The program's own folder, then where the build put the plug-ins.
std::vector<std::string> defaultPluginPath() {
  std::vector<std::string> path;
  // applicationDirPath needs an application object, so without one the program's folder is left
  // out.
  if (QCoreApplication::instance()) path.push_back(us(QCoreApplication::applicationDirPath()));
#ifdef CI_BUILD_PLUGIN_PATH
  for (const QString& dir : QString(CI_BUILD_PLUGIN_PATH).split(':', Qt::SkipEmptyParts))
    path.push_back(us(dir));
#endif
  return path;
}

// The driver's own words of a failure, without the sentence that the connection puts before
// them when it names the database: the host says in Portuguese what failed.
std::string driverText(const std::string& message, const std::string& shownUrl) {
  const std::string lead = shownUrl + ": ";
  // With shownUrl "db", the message "cannot open db: refused" gives "refused". A message without
  // that lead is returned whole.
  const auto at = message.find(lead);
  return at == std::string::npos ? message : message.substr(at + lead.size());
}

// The cached tables by what a person calls them.
std::string cacheCaption(std::string_view table) {
  static constexpr std::pair<std::string_view, std::string_view> kCaptions[] = {
      {"CLIENFILIAL", "clientes por filial"},
      {"CONSUMIDOR", "consumidores"},
      {"CCUSCLIE", "centros de custo dos clientes"},
      {"TIPOCONS", "tipos de consumidor"},
  };
  for (const auto& [name, caption] : kCaptions)
    if (name == table) return std::string(caption);
  // A table not listed above keeps its own name: "XYZ" gives "tabela XYZ".
  return "tabela " + std::string(table);
}

}  // namespace

DesktopHost::DesktopHost(HostOptions options)
    : options_(std::move(options)),
      plugins_(options_.pluginPath.empty() ? defaultPluginPath() : options_.pluginPath) {
  // Shown without a password the URL may hold.
  const std::string shown = parseDatabaseUrl(options_.databaseUrl).display;
  try {
    db_ = Database::open(options_.databaseUrl);
    if (options_.serverUrl.empty()) {
      // The embedded server works on its own connection, as a separate server would.
      serverDb_ = Database::open(options_.databaseUrl);
    }
  } catch (const DatabaseError& e) {
    throw Error("falha ao abrir o banco de dados " + shown + ": " + driverText(e.what(), shown));
  }
  if (serverDb_) {
    try {
      server::migrate(*serverDb_);
    } catch (const DatabaseError& e) {
      throw Error("falha ao preparar as tabelas do banco de dados " + shown + ": " +
                  driverText(e.what(), shown));
    }
  } else {
    splitServerUrl(options_.serverUrl, settings_.webUrl, settings_.webPort);
  }
  settings_.branch = options_.branch;
  try {
    settings_.branchName = hostlib::branchName(*db_, options_.branch).value_or(std::string());
  } catch (const DatabaseError& e) {
    throw Error("falha ao ler a filial " + options_.branch + " no banco de dados " + shown + ": " +
                e.what());
  }
  if (settings_.branchName.empty())
    throw Error("a filial " + options_.branch + " não está cadastrada no banco de dados " + shown);
  settings_.perBranch = options_.perBranch;
  settings_.operatorId = options_.operatorId;
  buildMainWindow();
  sinceEvents_.start();
}

DesktopHost::~DesktopHost() { shutdown(); }

void DesktopHost::shutdown() {
  // The views are moved to a local list, so code that walks views_ while they are being destroyed
  // finds it empty. They go before the plug-ins are unloaded because they refer to forms that the
  // modules own.
  std::vector<std::unique_ptr<FormView>> gone = std::move(views_);
  views_.clear();
  gone.clear();
  plugins_.unloadAll();
}

void DesktopHost::buildMainWindow() {
  main_ = std::make_unique<QMainWindow>();
  main_->setObjectName(QStringLiteral("backoffice"));
  main_->setWindowTitle(QStringLiteral("Back-office"));
  area_ = new QMdiArea(main_.get());
  area_->setBackground(QColor(58, 110, 165));
  main_->setCentralWidget(area_);
  main_->resize(1100, 760);

  QMenu* modules = main_->menuBar()->addMenu(QStringLiteral("&Módulos"));
  // The list of screens is read once, so the menu holds what the loader knew at this moment.
  for (const ScreenModule& m : plugins_.screens()) {
    QAction* a = modules->addAction(qs(m.caption + " (" + m.code + ")"));
    a->setObjectName(qs("open_" + m.code));
    // The code is captured by value: m refers to an element of the loop and may not be there when
    // the action is triggered.
    QObject::connect(a, &QAction::triggered, main_.get(),
                     [this, code = m.code] { openModule(code); });
  }
  modules->addSeparator();
  QObject::connect(modules->addAction(QStringLiteral("&Sair")), &QAction::triggered, main_.get(),
                   [this] { main_->close(); });
  // Kept as a member because activated inserts the active window's menus in front of it.
  windowMenu_ = main_->menuBar()->addMenu(QStringLiteral("&Janela"));
  QObject::connect(windowMenu_->addAction(QStringLiteral("&Cascata")), &QAction::triggered, area_,
                   &QMdiArea::cascadeSubWindows);
  QObject::connect(windowMenu_->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered,
                   area_, &QMdiArea::tileSubWindows);
  QObject::connect(area_, &QMdiArea::subWindowActivated, main_.get(),
                   [this](QMdiSubWindow* sub) { activated(sub); });

  auto* bar = main_->statusBar();
  bar->addPermanentWidget(
      new QLabel(qs("Filial: " + settings_.branch + " - " + settings_.branchName)));
  bar->addPermanentWidget(new QLabel(qs("Operador: " + settings_.operatorId)));
  const std::string server = options_.serverUrl.empty()
                                 ? "Servidor: embutido (" + db_->displayUrl() + ")"
                                 : "Servidor: " + options_.serverUrl;
  bar->addPermanentWidget(new QLabel(qs(server)));
  busyLabel_ = new QLabel(QStringLiteral("Aguarde..."));
  busyLabel_->hide();
  bar->addWidget(busyLabel_);
}

QWidget* DesktopHost::dialogParent() const {
  // A dialog opened while another is modal must be that one's child, or it could open behind it
  // and be blocked by it.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return main_.get();
}

void DesktopHost::openModule(const std::string& code) {
  try {
    loadModule(code, {});
  } catch (const Abort&) {
  } catch (const std::exception& e) {
    reportError(e.what());
  }
}

FormView* DesktopHost::viewOf(const Form& form) const {
  // Forms are matched by address, not by name, so two windows of the same kind keep separate
  // views.
  for (const auto& v : views_)
    if (&v->form() == &form) return v.get();
  return nullptr;
}

FormView* DesktopHost::activeView() const {
  QMdiSubWindow* sub = area_->activeSubWindow();
  for (const auto& v : views_)
    if (v->subWindow() == sub) return v.get();
  return nullptr;
}

std::vector<FormView*> DesktopHost::views() const {
  std::vector<FormView*> out;
  for (const auto& v : views_) out.push_back(v.get());
  return out;
}

void DesktopHost::purgeReleased() {
  // Taken out first and destroyed after: removing a child window activates another, which
  // walks views_ again.
  std::vector<std::unique_ptr<FormView>> gone;
  for (auto& v : views_)
    if (!v->form().visible() && v->form().released()) gone.push_back(std::move(v));
  std::erase(views_, nullptr);
  gone.clear();
}

void DesktopHost::activated(QMdiSubWindow* sub) {
  // The previous window's entries come out first, or they would pile up in the bar with each
  // switch.
  for (QAction* a : mergedMenus_) main_->menuBar()->removeAction(a);
  mergedMenus_.clear();
  FormView* active = nullptr;
  for (const auto& v : views_) {
    if (v->subWindow() == sub)
      active = v.get();
    else
      v->form().deactivate();
  }
  if (!active) return;
  // The window's menu entries stand in the host's bar while the window is active.
  for (QMenu* m : active->menus()) {
    // Each menu goes directly before Janela, so they keep their order: menus A and B give Módulos,
    // A, B, Janela.
    main_->menuBar()->insertMenu(windowMenu_->menuAction(), m);
    mergedMenus_.push_back(m->menuAction());
  }
  if (active->form().visible()) active->person().activate();
}

void DesktopHost::formShowing(Form& form) {
  purgeReleased();
  // A form that already has a view is only brought forward; this also keeps the subscription below
  // to one for each view made.
  if (FormView* v = viewOf(form)) {
    v->present();
    return;
  }
  views_.push_back(std::make_unique<FormView>(form, area_));
  // Once hidden and released, the view goes before the module can destroy the window.
  form.subscribe([this, &form](Control& c, Property p) {
    // The zero timer puts the purge off until control is back in the event loop, so the view is
    // not destroyed inside the notification that hid its form. With main_ as its context, the call
    // is dropped if the window goes first.
    if (&c == &form && p == Property::Visible && !form.visible())
      QTimer::singleShot(0, main_.get(), [this] { purgeReleased(); });
  });
}

DialogAnswer DesktopHost::messageDialog(DialogKind kind, const std::string& text,
                                        DialogButtons buttons) {
  return showMessage(dialogParent(), kind, text, buttons);
}

void DesktopHost::reportError(const std::string& message) {
  // The failure's own text may be a driver's or the system's, in their words: the report says
  // first, in Portuguese, that the operation did not end.
  showMessage(dialogParent(), DialogKind::Error, message, DialogButtons::Ok,
              "Não foi possível concluir a operação.");
}

std::optional<int> DesktopHost::pickFromList(const LookupRequest& request) {
  // The qualifier reaches the free function; the bare name would find this one-argument member
  // instead.
  return desktop::pickFromList(dialogParent(), request);
}

std::optional<std::string> DesktopHost::openFileDialog(const OpenFileRequest& request) {
  return openFile(dialogParent(), request);
}

std::optional<std::string> DesktopHost::folderDialog(const FolderRequest& request) {
  return chooseFolder(dialogParent(), request);
}

std::unique_ptr<RemoteConnection> DesktopHost::createServerConnection(std::string_view) {
  // The embedded connection works on serverDb_, which the host owns, so it must not be used after
  // the host is gone. The server name is ignored in both modes.
  if (serverDb_) return std::make_unique<server::InProcessConnection>(*serverDb_);
  auto net = std::make_unique<NetConnection>();
  net->setHost(settings_.webUrl);
  net->setPort(settings_.webPort);
  net->setTokenFile(options_.tokenFile);
  net->setCaFile(options_.serverCaFile);
  return net;
}

void DesktopHost::showBusy(int) {
  // Calls nest: after two showBusy calls the first hideBusy only lowers the count to 1, and the
  // second restores the cursor and hides the label.
  if (busy_++ == 0) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyLabel_->show();
  }
}

void DesktopHost::hideBusy() {
  // A surplus call must stop here: Qt's override cursors form a stack, and one restore too many
  // could take off the cursor set by setHourglass.
  if (busy_ == 0) return;
  if (--busy_ == 0) {
    QApplication::restoreOverrideCursor();
    busyLabel_->hide();
  }
}

void DesktopHost::setHourglass(bool on) {
  // Repeated calls with the same value do nothing, so each cursor pushed is popped once. The flag
  // is separate from busy_, so turning the hourglass off during a busy period still leaves that
  // period's wait cursor.
  if (on == hourglass_) return;
  hourglass_ = on;
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void DesktopHost::processEvents() {
  // Repaints only, at most every 30 ms: a person's clicks wait until the command is over, so
  // no second command starts while one runs.
  if (sinceEvents_.elapsed() < 30) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Restarted after the events are handled, so the 30 ms count from the end of the last pass,
  // however long it took.
  sinceEvents_.restart();
}

void DesktopHost::loadModule(std::string_view code, const std::vector<hostlib::ModuleArg>& args) {
  // Views that are due to go are dropped before the plug-in runs. Failures pass to the caller;
  // only openModule turns them into a dialog.
  purgeReleased();
  plugins_.open(code, args);
}

void DesktopHost::showStatus(const std::string& text) {
  // No timeout: the line stays until the next message of the status bar, which holds one line:
  // the lines of a status go side by side.
  std::string line = text;
  for (std::size_t at; (at = line.find('\n')) != std::string::npos;) line.replace(at, 1, "  |  ");
  main_->statusBar()->showMessage(qs(line));
}

void DesktopHost::refreshCache(std::string_view table) {
  // This host reads its tables from the database each time: there is no local copy to renew.
  main_->statusBar()->showMessage(qs("Cache atualizado: " + cacheCaption(table)), 3000);
}

std::optional<std::string> DesktopHost::saveFileDialog(const logreport::SaveFileRequest& r) {
  return saveFile(dialogParent(), r.title, r.filter, r.defaultExt, r.fileName);
}

void DesktopHost::writePdf(const logreport::ReportDocument& document, const std::string& path) {
  writePdfReport(document, path);
}

}  // namespace ci::desktop
