// backoffice: the desktop host. Opens the database, shows the main window with the modules'
// menu, and loads each module as a plug-in when it is opened.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "desktop/desktop_host.hpp"
#include "desktop/host_options.hpp"
#include "desktop/qt_text.hpp"
#include "hostlib/host.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("backoffice"));
  QFont font = QApplication::font();
  font.setPointSize(8);
  QApplication::setFont(font);
  try {
    ci::desktop::DesktopHost host(ci::desktop::parseHostOptions(QApplication::arguments()));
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
