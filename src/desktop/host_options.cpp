#include "desktop/host_options.hpp"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include "desktop/qt_text.hpp"
#include "platform/error.hpp"

namespace ci::desktop {

namespace {

bool parseBool(const QString& text, const std::string& what) {
  const QString t = text.trimmed().toLower();
  if (t == "1" || t == "true" || t == "yes" || t == "s" || t == "sim") return true;
  if (t == "0" || t == "false" || t == "no" || t == "n" || t == "nao" || t.isEmpty()) return false;
  throw Error(what + ": '" + us(text) + "' is not a yes/no value (true, false)");
}

std::vector<std::string> splitPath(const QString& text) {
  std::vector<std::string> out;
  for (const QString& p : text.split(':', Qt::SkipEmptyParts)) out.push_back(us(p));
  return out;
}

}  // namespace

void splitServerUrl(const std::string& url, std::string& host, int& port) {
  const QUrl u(qs(url), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty() || (u.scheme() != "http" && u.scheme() != "https"))
    throw Error("--server '" + url + "': give the server as http://HOST:PORT or https://HOST:PORT");
  host = us(u.scheme() + "://" + u.host());
  port = u.port(u.scheme() == "https" ? 443 : 80);
}

HostOptions parseHostOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Back-office desktop host"));
  parser.addHelpOption();
  const QCommandLineOption config({"c", "config"}, "INI file of settings.", "FILE");
  const QCommandLineOption db("db", "Database URL or SQLite file.", "URL");
  const QCommandLineOption server(
      "server", "Application server (http://HOST:PORT); none: in process.", "URL");
  const QCommandLineOption token("token-file", "File holding the server's access token.", "FILE");
  const QCommandLineOption serverCa(
      "server-ca",
      "Autoridades certificadoras (PEM) que conferem o certificado de um servidor https:// "
      "(padrão: as do sistema).",
      "FILE");
  const QCommandLineOption branch("branch", "Processing branch code.", "CODE");
  const QCommandLineOption perBranch("per-branch", "Modules work per branch (true/false).", "BOOL");
  const QCommandLineOption op("operator", "Operator identification.", "ID");
  const QCommandLineOption plugins("plugin-path", "Folders searched for module libraries (a:b).",
                                   "DIRS");
  const QCommandLineOption open("open", "Module code to open at start (repeatable).", "CODE");
  parser.addOptions({config, db, server, token, serverCa, branch, perBranch, op, plugins, open});
  parser.process(arguments);
  if (!parser.positionalArguments().isEmpty())
    throw Error("Unexpected argument '" + us(parser.positionalArguments().front()) + "'");

  HostOptions o;
  QString iniPath = parser.value(config);
  if (!iniPath.isEmpty() && !QFileInfo(iniPath).isFile())
    throw Error("--config: the file '" + us(iniPath) + "' does not exist");
  if (iniPath.isEmpty() && QFileInfo(QStringLiteral("backoffice.ini")).isFile())
    iniPath = QStringLiteral("backoffice.ini");
  if (!iniPath.isEmpty()) {
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
      throw Error("The settings file '" + us(iniPath) + "' cannot be read");
    o.databaseUrl = us(ini.value("database/url").toString());
    o.serverUrl = us(ini.value("server/url").toString());
    o.tokenFile = us(ini.value("server/token_file").toString());
    o.serverCaFile = us(ini.value("server/ca_file").toString());
    o.branch = us(ini.value("host/branch").toString());
    o.perBranch =
        parseBool(ini.value("host/per_branch").toString(), us(iniPath) + " [host] per_branch");
    o.operatorId = us(ini.value("host/operator").toString());
    o.pluginPath = splitPath(ini.value("host/plugin_path").toString());
  }
  if (parser.isSet(db)) o.databaseUrl = us(parser.value(db));
  if (parser.isSet(server)) o.serverUrl = us(parser.value(server));
  if (parser.isSet(token)) o.tokenFile = us(parser.value(token));
  if (parser.isSet(serverCa)) o.serverCaFile = us(parser.value(serverCa));
  if (parser.isSet(branch)) o.branch = us(parser.value(branch));
  if (parser.isSet(perBranch)) o.perBranch = parseBool(parser.value(perBranch), "--per-branch");
  if (parser.isSet(op)) o.operatorId = us(parser.value(op));
  if (parser.isSet(plugins)) o.pluginPath = splitPath(parser.value(plugins));
  for (const QString& code : parser.values(open)) o.openAtStart.push_back(us(code));

  if (o.databaseUrl.empty())
    throw Error("No database: give --db URL (or [database] url in the INI file)");
  if (o.branch.empty()) throw Error("No processing branch: give --branch CODE (or [host] branch)");
  if (!o.serverUrl.empty()) {
    std::string host;
    int port = 0;
    splitServerUrl(o.serverUrl, host, port);
    if (o.tokenFile.empty())
      throw Error("--server needs --token-file: the server refuses calls without its token");
  }
  return o;
}

}  // namespace ci::desktop
