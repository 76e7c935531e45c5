// backoffice as a person starts it: the program run as a process, its answers to its options and
// to a machine without a display, in Portuguese, never a Qt abort.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "demo_database.hpp"

namespace ci::desktop {
namespace {

// Offscreen names Qt's offscreen platform, None names no platform at all, and X11WithoutDisplay
// insists on xcb. In all three the display variables are empty.
enum class Screen { Offscreen, None, X11WithoutDisplay };

// The defaults describe a run that went wrong, so an Outcome nobody filled in cannot pass for a
// normal exit with code 0.
struct Outcome {
  bool finished = false;
  QProcess::ExitStatus status = QProcess::CrashExit;
  int code = -1;
  QString out, err;
};

Outcome runBackoffice(const QStringList& args, Screen screen) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The tests may themselves run with a platform set; without this the child would inherit it and
  // the None case would find a screen.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  // Emptied so that the desktop session the tests run in cannot lend the program its display.
  env.insert(QStringLiteral("DISPLAY"), QString());
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
  if (screen == Screen::Offscreen)
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (screen == Screen::X11WithoutDisplay)
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Qt's allocations at exit are no fault of the program's (as for the tests themselves).
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(CI_BACKOFFICE), args);
  Outcome r;
  // False after a minute without an end, and also when the program could not be started. The kill
  // is followed by a second wait so that the process is gone before its status and output are
  // read.
  r.finished = p.waitForFinished(60000);
  if (!r.finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  r.status = p.exitStatus();
  r.code = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

struct StartCase {
  const char* name;
  QStringList args;  // "DB" stands for the demo database, "TEXT" for a file that is none
  Screen screen;
  // In the table below, 0 is help given, 1 an option that is not known, and 2 a start refused over
  // the display, database, branch or server.
  int code;
  const char* said;  // on stdout for code 0, on stderr otherwise
};

TEST(BackofficeProcess, answersItsStartInPortugueseWithoutAQtAbort) {
  test::DemoDatabase demo;
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("notas.sqlite"));
  {
    // The inner block ends the file object's life, which flushes and closes it before the program
    // reads the path.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nem um banco de dados\n");
  }
  // The two display cases carry the demo database and a registered branch, so that the missing
  // display is what stops them. Help has to work without a display too.
  const StartCase cases[] = {
      {"no display", {"--db", "DB", "--branch", "0001"}, Screen::None, 2, "não há tela"},
      {"X11 without a display",
       {"--db", "DB", "--branch", "0001"},
       Screen::X11WithoutDisplay,
       2,
       "não há tela"},
      {"help without a display", {"--help"}, Screen::None, 0, "URL do banco de dados"},
      {"help", {"--help"}, Screen::Offscreen, 0, "Uso:"},
      {"unknown option", {"--bogus"}, Screen::None, 1, "Opção desconhecida 'bogus'"},
      {"no database given", {"--branch", "0001"}, Screen::Offscreen, 2, "nenhum banco de dados"},
      {"database not there",
       {"--db", "/nonexistent/x.sqlite", "--branch", "0001"},
       Screen::Offscreen,
       2,
       "banco de dados não encontrado"},
      {"a file that is no database",
       {"--db", "TEXT", "--branch", "0001"},
       Screen::Offscreen,
       2,
       "falha ao abrir o banco de dados"},
      {"branch not registered",
       {"--db", "DB", "--branch", "9999"},
       Screen::Offscreen,
       2,
       "a filial 9999 não está cadastrada"},
      {"server without token",
       {"--db", "DB", "--branch", "0001", "--server", "http://127.0.0.1:1"},
       Screen::Offscreen,
       2,
       "--server precisa de --token-file"},
      // The forms the batch host takes: HOST:PORT is an address here too.
      {"server as host and port without token",
       {"--db", "DB", "--branch", "0001", "--server", "127.0.0.1:1"},
       Screen::Offscreen,
       2,
       "--server precisa de --token-file"},
      {"server not an address",
       {"--db", "DB", "--branch", "0001", "--server", "nowhere", "--token-file", "t"},
       Screen::Offscreen,
       2,
       "informe o servidor como http://HOST:PORTA"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList args = c.args;
    // Replaces the letters wherever they occur in an argument, case-sensitively: "--db" stays
    // while "DB" becomes the path. A new case whose arguments contain DB or TEXT for another
    // reason would be changed as well.
    args.replaceInStrings(QStringLiteral("DB"), QString::fromStdString(demo.path()));
    args.replaceInStrings(QStringLiteral("TEXT"), text);
    const Outcome r = runBackoffice(args, c.screen);
    // Fatal, so a run that hangs ends the whole table instead of costing a minute for each case
    // left.
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
    EXPECT_EQ(r.code, c.code) << r.err.toStdString();
    const QString& said = c.code == 0 ? r.out : r.err;
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
  }
}

TEST(BackofficeProcess, helpIsPortugueseQtsOwnLinesIncluded) {
  const Outcome r = runBackoffice({"--help"}, Screen::None);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.code, 0);
  for (const char* line : {"Opções:", "--token-file <ARQUIVO>", "Identificação do operador"})
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << "\n" << r.out.toStdString();
  // Words from Qt's stock English help; finding one means that a line Qt supplies itself was left
  // untranslated.
  for (const char* english : {"Usage", "Options", "Displays"})
    EXPECT_FALSE(r.out.contains(QString::fromUtf8(english))) << r.out.toStdString();
}

}  // namespace
}  // namespace ci::desktop
