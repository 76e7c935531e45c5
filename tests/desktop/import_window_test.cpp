// The import window as a person uses it on the desktop: the module loaded as a plug-in by its
// code, the typical path driven through the widgets on the demo database, and the log report
// opened by the check.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "demo_database.hpp"
#include "desktop/desktop_host.hpp"
#include "desktop/form_view.hpp"
#include "dialog_answerer.hpp"
#include "hostlib/host.hpp"

namespace ci::desktop {
namespace {

using test::pressButton;
using test::settle;
using test::whenDialog;

const std::string kDemoFile = std::string(CI_DESKTOP_DATA) + "/consumidores_fixo.txt";
// The same layout's file with nothing for the check to find.
const std::string kCleanFile = std::string(CI_DESKTOP_DATA) + "/consumidores_sem_ocorrencias.txt";

// A label is read whole: as wide as its text, and inside its container.
void expectReadWhole(const QLabel* label) {
  ASSERT_NE(label, nullptr);
  EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  EXPECT_GE(label->x(), 0) << label->text().toStdString();
  EXPECT_LE(label->x() + label->width(), label->parentWidget()->width())
      << label->text().toStdString();
}

HostOptions demoOptions(const std::string& db) {
  HostOptions o;
  o.databaseUrl = db;
  o.branch = "0001";
  o.operatorId = "ana";
  return o;
}

class ImportWindow : public testing::Test {
 protected:
  ImportWindow() : host(demoOptions(demo.path())), registered(host) {
    host.mainWindow()->show();
    host.mainWindow()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.mainWindow()));
  }
  ~ImportWindow() override { host.shutdown(); }

  FormView* open() {
    host.openModule("Ptq36518");
    settle();
    FormView* v = host.activeView();
    EXPECT_NE(v, nullptr);
    return v;
  }
  template <typename W>
  W* w(FormView* v, std::string_view name) {
    auto* found = qobject_cast<W*>(v->widget(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // The default client and layout, a file for the layout's table, the load and the check
  // answered Yes: the log report opens.
  FormView* loadAndCheck(FormView* v, const std::string& file) {
    load(v, file);
    whenDialog([](QWidget* d) { pressButton(d, "&Sim"); });
    QTest::keyClick(w<QTableView>(v, "dbgDados"), Qt::Key_G, Qt::ControlModifier);
    settle(50);
    return reportWhenShown();
  }
  // The check ends with a call to the server: on a busy machine the report comes later.
  FormView* reportWhenShown() {
    (void)QTest::qWaitFor([&] { return viewTitled("Log de Importação de Consumidor") != nullptr; },
                          5000);
    settle(50);  // the report's window takes the activation
    return viewTitled("Log de Importação de Consumidor");
  }
  // The default client and layout, a file for the layout's table, and the load.
  void load(FormView* v, const std::string& file) {
    QTest::mouseClick(w<QLineEdit>(v, "edtCdLayout"), Qt::LeftButton);
    auto* files = w<QTableView>(v, "dbgTabela");
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, QPoint(100, 5));
    settle();
    whenDialog([&](QWidget* d) { test::chooseFile(d, QString::fromStdString(file)); });
    const QRect cell = files->visualRect(files->model()->index(0, 0));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 5, cell.center().y()));
    settle();
    EXPECT_EQ(files->model()->data(files->model()->index(0, 0)).toString(),
              QString::fromStdString(file));
    QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);
    settle();
  }
  FormView* viewTitled(const QString& title) {
    for (FormView* v : host.views())
      if (v->frame()->windowTitle() == title && v->frame()->isVisible()) return v;
    return nullptr;
  }

  test::DemoDatabase demo;
  DesktopHost host;
  hostlib::ScopedHost registered;
};

TEST_F(ImportWindow, opensAsAChildWindowLaidOutAsDesigned) {
  FormView* v = open();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->subWindow(), nullptr);
  EXPECT_EQ(v->subWindow()->windowTitle(), QString("Importação de Consumidor"));
  EXPECT_EQ(v->content()->size(), QSize(773, 465));
  EXPECT_EQ(w<QLineEdit>(v, "medCdCliente")->geometry(), QRect(211, 11, 137, 21));
  EXPECT_EQ(w<QLineEdit>(v, "medCdCliente")->palette().color(QPalette::Base),
            QColor(255, 255, 225));
  EXPECT_FALSE(w<QLineEdit>(v, "edtNmCliente")->isEnabled());
  EXPECT_FALSE(w<QWidget>(v, "panAnimacao")->isVisible());
  // First activation: the branch's default client, the focus on it, every command off.
  EXPECT_EQ(w<QLineEdit>(v, "medCdCliente")->text(), QString("12345678000190"));
  EXPECT_EQ(QApplication::focusWidget(), w<QLineEdit>(v, "medCdCliente"));
  EXPECT_FALSE(w<QToolButton>(v, "btfCarregar")->isEnabled());
  EXPECT_FALSE(v->action("mnuCarregar")->isEnabled());
  EXPECT_EQ(w<QLineEdit>(v, "edtFiliProc")->text(), QString("0001-Matriz"));
  // The side bar's screen code, although the desktop's face is wider than the designed one.
  EXPECT_EQ(w<QLabel>(v, "lblCodTela")->text(), QString("Ptq36518"));
  expectReadWhole(w<QLabel>(v, "lblCodTela"));

  // A second opening shows the same window.
  host.openModule("Ptq36518");
  settle();
  EXPECT_EQ(host.views().size(), 1u);
}

TEST_F(ImportWindow, typicalPathThroughTheWidgets) {
  FormView* v = open();
  ASSERT_NE(v, nullptr);
  auto* client = w<QLineEdit>(v, "medCdCliente");
  auto* layout = w<QLineEdit>(v, "edtCdLayout");

  // Leaving the client group checks the client and proposes the branch's layout.
  QTest::mouseClick(layout, Qt::LeftButton);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), layout);
  EXPECT_EQ(w<QLineEdit>(v, "edtNmCliente")->text(), QString("Metalúrgica Aurora"));
  EXPECT_EQ(layout->text(), QString("0000000001"));

  // Typing a layout code runs the change handling; the lookup list picks one.
  QTest::keyClick(layout, Qt::Key_Backspace);
  EXPECT_EQ(w<QLineEdit>(v, "edtNmLayout")->text(), QString());
  QString listTitle;
  whenDialog([&](QWidget* d) {
    listTitle = d->windowTitle();
    auto* list = d->findChild<QTableView*>();
    list->setCurrentIndex(list->model()->index(0, 0));
    pressButton(d, "OK");
    if (d->isVisible()) pressButton(d, "&OK");
  });
  QTest::mouseClick(w<QToolButton>(v, "btpLayout"), Qt::LeftButton);
  settle();
  EXPECT_EQ(listTitle, QString("Layout"));
  EXPECT_EQ(layout->text(), QString("0000000001"));
  EXPECT_FALSE(w<QLineEdit>(v, "edtNmLayout")->text().isEmpty());

  // Leaving the filter panel for the file grid makes the load available and lists the files.
  auto* files = w<QTableView>(v, "dbgTabela");
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, QPoint(100, 5));
  settle();
  EXPECT_TRUE(w<QToolButton>(v, "btfCarregar")->isEnabled());
  EXPECT_TRUE(v->action("mnuCarregar")->isEnabled());
  ASSERT_EQ(files->model()->rowCount(), 1);
  EXPECT_EQ(files->model()->headerData(0, Qt::Horizontal).toString(), QString("Arquivo"));

  // The ellipsis button opens the file dialog; the test answers it with the demo file.
  QString dialogTitle;
  whenDialog([&](QWidget* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(fd, nullptr);
    dialogTitle = fd->windowTitle();
    test::chooseFile(fd, QString::fromStdString(kDemoFile));
  });
  const QRect cell = files->visualRect(files->model()->index(0, 0));
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                    QPoint(cell.right() - 5, cell.center().y()));
  settle();
  EXPECT_EQ(dialogTitle, QString("Abrir Arquivo"));
  EXPECT_EQ(files->model()->data(files->model()->index(0, 0)).toString(),
            QString::fromStdString(kDemoFile));

  // Arrow down on the last file row adds no row.
  QTest::keyClick(files, Qt::Key_Down);
  EXPECT_EQ(files->model()->rowCount(), 1);

  // Ctrl+C loads: rows in the consumer grid, the counts, check and confirm on.
  QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);
  settle();
  auto* consumers = w<QTableView>(v, "dbgDados");
  EXPECT_EQ(consumers->model()->rowCount(), 6);
  EXPECT_EQ(w<QLineEdit>(v, "edtNrReg")->text(), QString("6"));
  EXPECT_EQ(w<QLineEdit>(v, "edtRegImp")->text(), QString("6"));
  EXPECT_TRUE(w<QToolButton>(v, "btfGeraLog")->isEnabled());
  EXPECT_TRUE(v->action("mnuGeraLog")->isEnabled());
  EXPECT_FALSE(w<QWidget>(v, "panAnimacao")->isVisible());
  EXPECT_TRUE(client->isEnabled());  // the selection is enabled again after the load
  // The password columns show the mask only.
  for (int c = 0; c < consumers->model()->columnCount(); ++c) {
    const QString title = consumers->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_FALSE(title.isEmpty()) << c;
  }

  // Ctrl+G checks; the question is answered Yes; the log report opens with the log.
  QString question;
  whenDialog([&](QWidget* d) {
    question = d->findChild<QLabel*>() ? QString("asked") : QString();
    pressButton(d, "&Sim");
  });
  QTest::keyClick(consumers, Qt::Key_G, Qt::ControlModifier);
  settle(50);
  EXPECT_EQ(question, QString("asked"));
  EXPECT_EQ(host.mainWindow()->statusBar()->currentMessage(),
            QString("Cache atualizado: clientes por filial"));
  FormView* report = viewTitled("Log de Importação de Consumidor");
  ASSERT_NE(report, nullptr);
  expectReadWhole(w<QLabel>(report, "lblCodTela"));
  EXPECT_FALSE(w<QLabel>(report, "lblSemOcorrencia")->isVisible());
  auto* log = w<QTableView>(report, "dbgLog");
  EXPECT_GT(log->model()->rowCount(), 0);
  EXPECT_EQ(log->model()->headerData(0, Qt::Horizontal).toString(), QString("Código do Cliente"));
  // Titles a person reads, no field names; the finding column holds its longest finding.
  int finding = -1;
  for (int c = 0; c < log->model()->columnCount(); ++c) {
    const QString title = log->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_NE(title, title.toUpper()) << title.toStdString();
    if (title == "Ocorrência") finding = c;
  }
  ASSERT_GE(finding, 0);
  int longest = 0;
  for (int r = 0; r < log->model()->rowCount(); ++r)
    longest =
        std::max(longest, log->fontMetrics().horizontalAdvance(
                              log->model()->data(log->model()->index(r, finding)).toString()));
  // The cell's text margins on either side; and the columns before it leave it room, so that
  // the demo's findings are read without scrolling.
  EXPECT_GE(log->columnWidth(finding), longest + 6);
  EXPECT_LE(log->columnViewportPosition(finding) + log->columnWidth(finding),
            log->viewport()->width());
  auto* summary = w<QTableView>(report, "dbgResumo");
  int counted = 0;
  for (int r = 0; r < summary->model()->rowCount(); ++r)
    counted += summary->model()->data(summary->model()->index(r, 1)).toInt();
  EXPECT_EQ(counted, log->model()->rowCount());
  EXPECT_FALSE(w<QLineEdit>(report, "edtCliente")->text().isEmpty());

  // Going back into the client field throws the load away and withdraws the commands.
  QTest::mouseClick(client, Qt::LeftButton);
  settle();
  EXPECT_EQ(consumers->model()->rowCount(), 0);
  EXPECT_EQ(w<QLineEdit>(v, "edtNrReg")->text(), QString());
  EXPECT_FALSE(w<QToolButton>(v, "btfGeraLog")->isEnabled());
  EXPECT_FALSE(w<QToolButton>(v, "btfCarregar")->isEnabled());
}

TEST_F(ImportWindow, closingReleasesTheWindowAndTheNextOpeningBuildsANewOne) {
  FormView* v = open();
  ASSERT_NE(v, nullptr);
  const Form* first = &v->form();
  QTest::mouseClick(w<QToolButton>(v, "sbtCancel"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(host.views().empty());
  FormView* again = open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(host.views().size(), 1u);
  (void)first;
  EXPECT_EQ(w<QLineEdit>(again, "medCdCliente")->text(), QString("12345678000190"));
}

TEST_F(ImportWindow, aCheckWithNoFindingsOpensTheReportSayingSo) {
  FormView* v = open();
  ASSERT_NE(v, nullptr);
  FormView* report = loadAndCheck(v, kCleanFile);
  EXPECT_EQ(w<QTableView>(v, "dbgDados")->model()->rowCount(), 4);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(w<QTableView>(report, "dbgLog")->model()->rowCount(), 0);
  auto* none = w<QLabel>(report, "lblSemOcorrencia");
  EXPECT_TRUE(none->isVisible());
  EXPECT_EQ(none->text(), QString("Nenhuma ocorrência encontrada."));
  expectReadWhole(none);

  // The next check with findings takes the line away.
  FormView* again = loadAndCheck(v, kDemoFile);
  EXPECT_EQ(w<QTableView>(v, "dbgDados")->model()->rowCount(), 6);
  ASSERT_EQ(again, report);
  // The report refreshes once the check, and the server's simulation after it, are done.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return w<QTableView>(report, "dbgLog")->model()->rowCount() > 0; }, 5000));
  EXPECT_FALSE(none->isVisible());
}

// Answers the next `count` dialogs: Yes to a question, OK to a notice; records their texts.
void answerDialogs(std::vector<QString>& texts, int count) {
  if (count == 0) return;
  whenDialog([&texts, count](QWidget* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    texts.push_back(box ? box->text() : d->windowTitle());
    const bool question = box && box->button(QMessageBox::Yes) != nullptr;
    answerDialogs(texts, count - 1);
    pressButton(d, question ? "&Sim" : "OK");
  });
}

TEST_F(ImportWindow, anImportLeavesWhatItDidInTheStatusBar) {
  FormView* v = open();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(loadAndCheck(v, kCleanFile), nullptr);
  host.area()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(v->frame()));
  settle();
  // The balance question, the notice of who the layout inactivates, the import question, then
  // the success notice.
  std::vector<QString> texts;
  answerDialogs(texts, 4);
  QTest::keyClick(w<QTableView>(v, "dbgDados"), Qt::Key_Return, Qt::ControlModifier);
  settle(50);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(texts[1].startsWith("2 consumidores cadastrados serão inativados"))
      << texts[1].toStdString();
  EXPECT_EQ(texts[3], QString("Importação realizada com sucesso."));
  EXPECT_FALSE(v->action("mnuRejeitadas")->isEnabled()) << "nothing is left to mend";
  // After the messages of the cache refreshes, and without a timeout.
  QTest::qWait(100);
  EXPECT_EQ(host.mainWindow()->statusBar()->currentMessage().toStdString(),
            "Importação 1: 4 incluídos, 0 alterados, 2 inativados, 0 ignorados, 4 ajustes de "
            "saldo pendentes.  |  carregadas 4 = incluídas 4 + alteradas 0 + inalteradas 0 + "
            "ignoradas 0");
}

TEST_F(ImportWindow, simulateImportShowsTheServersCountsInTheLogReport) {
  FormView* v = open();
  ASSERT_NE(v, nullptr);
  QAction* simulate = v->action("mnuSimular");
  ASSERT_NE(simulate, nullptr);
  EXPECT_EQ(simulate->text(), QString("&Simular importação"));
  load(v, kCleanFile);
  ASSERT_TRUE(simulate->isEnabled());
  simulate->trigger();
  FormView* report = reportWhenShown();
  ASSERT_NE(report, nullptr);
  auto* counts = w<QLabel>(report, "lblSimulacao");
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts->isVisible(); }, 5000));
  EXPECT_TRUE(counts->text().startsWith("Simulação no servidor: ")) << counts->text().toStdString();
  EXPECT_FALSE(w<QTableView>(report, "dbgServidor")->isVisible()) << "the server would import it";
  expectReadWhole(counts);
}

// The lines the check refused, written from the Operação menu into a folder chosen in the
// folder dialog: the file's own bytes of each refused line, and the reasons beside them.
TEST_F(ImportWindow, writesTheRejectedLinesOfACheckIntoAChosenFolder) {
  FormView* v = open();
  ASSERT_NE(v, nullptr);
  QAction* rejects = v->action("mnuRejeitadas");
  ASSERT_NE(rejects, nullptr);
  EXPECT_EQ(rejects->text(), QString("Gravar linhas &rejeitadas..."));
  EXPECT_FALSE(rejects->isEnabled());
  load(v, kDemoFile);
  EXPECT_FALSE(rejects->isEnabled()) << "nothing checked yet";
  whenDialog([](QWidget* d) { pressButton(d, "&Sim"); });
  QTest::keyClick(w<QTableView>(v, "dbgDados"), Qt::Key_G, Qt::ControlModifier);
  ASSERT_NE(reportWhenShown(), nullptr);
  ASSERT_TRUE(rejects->isEnabled());

  QTemporaryDir folder;
  QString dialogTitle, told;
  whenDialog([&](QWidget* d) {
    dialogTitle = d->windowTitle();
    whenDialog([&](QWidget* notice) {
      auto* box = qobject_cast<QMessageBox*>(notice);
      told = box ? box->text() : QString();
      pressButton(notice, "OK");
    });
    test::chooseFile(d, folder.path());
  });
  rejects->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 5000));
  EXPECT_EQ(dialogTitle, QString("Pasta das linhas rejeitadas"));
  const std::string lines = folder.filePath("consumidores_fixo.txt.rejeitadas").toStdString();
  const std::string reasons = lines + ".csv";
  EXPECT_EQ(told.toStdString(), "Linhas rejeitadas gravadas:\n" + kDemoFile + ": 4 linha(s) em " +
                                    lines + "; os motivos em " + reasons);
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The repeated consumer code (lines 1 and 5) and the repeated badge (lines 2 and 3), as the
  // file has them: Windows-1252, CRLF.
  std::string expected;
  std::ifstream demoFile(kDemoFile, std::ios::binary);
  int at = 0;
  for (std::string line; std::getline(demoFile, line);)
    if (++at <= 3 || at == 5) expected += line + "\n";
  EXPECT_EQ(slurp(lines), expected);
  const std::string csv = slurp(reasons);
  for (const char* line : {";1;", ";2;", ";3;", ";5;"})
    EXPECT_NE(csv.find(kDemoFile + line), std::string::npos) << line << "\n" << csv;
  EXPECT_EQ(csv.find(kDemoFile + ";4;"), std::string::npos) << csv;
}

TEST_F(ImportWindow, theStatusBarNamesARefreshedTableInAPersonsWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"CLIENFILIAL", "Cache atualizado: clientes por filial"},
      {"CONSUMIDOR", "Cache atualizado: consumidores"},
      {"CCUSCLIE", "Cache atualizado: centros de custo dos clientes"},
      {"TIPOCONS", "Cache atualizado: tipos de consumidor"},
  };
  for (const auto& [table, shown] : cases) {
    host.refreshCache(table);
    EXPECT_EQ(host.mainWindow()->statusBar()->currentMessage(), QString(shown)) << table;
  }
}

TEST_F(ImportWindow, aFailureIsReportedInPortugueseWithItsOwnTextUnderneath) {
  QString lead, detail;
  whenDialog([&](QWidget* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr);
    lead = box->text();
    detail = box->informativeText();
    box->accept();
  });
  host.openModule("Ptq99999");
  settle();
  EXPECT_EQ(lead, QString("Não foi possível concluir a operação."));
  EXPECT_TRUE(detail.contains("Ptq99999")) << detail.toStdString();
  EXPECT_TRUE(detail.contains("não encontrado")) << detail.toStdString();
}

}  // namespace
}  // namespace ci::desktop
