// backoffice-screenshots: starts the desktop host on a fresh demo database, goes the typical
// path through the widgets as a person would (client, layout, file, load, check) and saves
// pictures of the main window after the load, after the check, of the log report, and of the
// report after a check of a file with nothing to find.
//   backoffice-screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <cstdio>

#include "demo_database.hpp"
#include "desktop/desktop_host.hpp"
#include "desktop/form_view.hpp"
#include "desktop/qt_translations.hpp"
#include "dialog_answerer.hpp"
#include "hostlib/host.hpp"

using namespace ci::desktop;

namespace {

bool save(QWidget* w, const QString& path) {
  QTest::qWait(300);
  const QPixmap shot = w->grab();
  const bool ok = shot.save(path);
  std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
  return ok;
}

// A file for the layout's one table, then the load (the default client and layout stand).
void load(FormView* v, const QString& file) {
  auto* layout = qobject_cast<QLineEdit*>(v->widget("edtCdLayout"));
  QTest::mouseClick(layout, Qt::LeftButton);
  auto* files = qobject_cast<QTableView*>(v->widget("dbgTabela"));
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, QPoint(100, 5));
  QTest::qWait(50);
  test::whenDialog([file](QWidget* d) { test::chooseFile(d, file); });
  const QRect cell = files->visualRect(files->model()->index(0, 0));
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                    QPoint(cell.right() - 5, cell.center().y()));
  QTest::qWait(50);
  QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);
}

// The check, its question answered Yes.
void check(FormView* v) {
  test::whenDialog([](QWidget* d) { test::pressButton(d, "&Sim"); });
  QTest::keyClick(v->widget("dbgDados"), Qt::Key_G, Qt::ControlModifier);
  QTest::qWait(100);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: backoffice-screenshots OUTPUT_DIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  installQtTranslations(app);
  QFont font = QApplication::font();
  font.setPointSize(8);
  QApplication::setFont(font);

  test::DemoDatabase demo;
  HostOptions options;
  options.databaseUrl = demo.path();
  options.branch = "0001";
  options.operatorId = "ana";
  DesktopHost host(options);
  ci::hostlib::ScopedHost registered(host);
  host.mainWindow()->resize(1040, 640);
  host.mainWindow()->show();
  if (!QTest::qWaitForWindowExposed(host.mainWindow()))
    std::fprintf(stderr, "window not exposed\n");
  host.openModule("Ptq36518");
  QTest::qWait(100);
  FormView* v = host.activeView();
  if (!v) return 1;
  v->subWindow()->move(10, 10);

  load(v, QStringLiteral(CI_DESKTOP_DATA "/consumidores_fixo.txt"));
  bool ok = save(host.mainWindow(), out + "/1_after_load.png");

  check(v);
  FormView* report = host.activeView();
  if (report && report != v) {
    report->subWindow()->move(60, 40);
    v->subWindow()->raise();
    host.area()->setActiveSubWindow(v->subWindow());
    ok = save(host.mainWindow(), out + "/2_after_check.png") && ok;
    host.area()->setActiveSubWindow(report->subWindow());
    ok = save(host.mainWindow(), out + "/3_log_report.png") && ok;
    host.area()->setActiveSubWindow(v->subWindow());
    load(v, QStringLiteral(CI_DESKTOP_DATA "/consumidores_sem_ocorrencias.txt"));
    check(v);
    host.area()->setActiveSubWindow(report->subWindow());
    ok = save(host.mainWindow(), out + "/4_empty_log.png") && ok;
  } else {
    std::fprintf(stderr, "the log report did not open\n");
    ok = false;
  }
  host.shutdown();
  return ok ? 0 : 1;
}
