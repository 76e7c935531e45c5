// backoffice: the desktop host. Opens the database, shows the main window with the modules'
// menu, and loads each module as a plug-in when it is opened.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "desktop/desktop_host.hpp"
#include "desktop/host_options.hpp"
#include "desktop/qt_translations.hpp"
#include "hostlib/host.hpp"

namespace {

// Qt ends the program with an abort when its platform has no display to open, so the program
// looks first. A platform named in QT_QPA_PLATFORM is taken at its word, except X11's, which
// needs DISPLAY as much as the default does.
bool hasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  if (platform.startsWith("xcb")) return x11;
  if (!platform.isEmpty()) return true;
  return x11 || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the options are still read, so that --help and a wrong option answer as
  // they do at a desktop; only the window cannot open.
  const bool display = hasDisplay();
  std::unique_ptr<QCoreApplication> app;
  if (display)
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("backoffice"));
  ci::desktop::installQtTranslations(*app);
  try {
    ci::desktop::HostOptions options = ci::desktop::parseHostOptions(app->arguments());
    if (!display) {
      std::fputs(
          "backoffice: não há tela onde abrir a janela (DISPLAY e WAYLAND_DISPLAY estão "
          "vazios); rode-o numa sessão gráfica, ou com DISPLAY apontando para um servidor X\n",
          stderr);
      return 2;
    }
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
    ci::desktop::DesktopHost host(std::move(options));
    ci::hostlib::ScopedHost registered(host);
    host.mainWindow()->show();
    for (const std::string& code : host.options().openAtStart) host.openModule(code);
    const int rc = QApplication::exec();
    host.shutdown();
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backoffice: %s\n", e.what());
    return 2;
  }
}
