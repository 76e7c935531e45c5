/*
 * Builds one HostOptions in three steps: values from the INI file, then the options set on the
 * command line, which overwrite them one by one, then checks on the merged result. Since the
 * checks come last, the database, the branch and the token file may each come from either source.
 * Problems found by this code are thrown as Error; those the Qt parser finds itself, such as an
 * unknown option, end the process inside process().
 */
#include "desktop/host_options.hpp"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>

#include "desktop/qt_text.hpp"
#include "hostlib/host_database.hpp"
#include "hostlib/server_address.hpp"
#include "platform/error.hpp"

namespace ci::desktop {

namespace {

// Case and outer blanks are dropped first, so " Sim " reads as true. Empty text is false, which is
// also what a key absent from the INI file gives. The parameter what only prefixes the error
// message.
bool parseBool(const QString& text, const std::string& what) {
  const QString t = text.trimmed().toLower();
  if (t == "1" || t == "true" || t == "yes" || t == "s" || t == "sim") return true;
  if (t == "0" || t == "false" || t == "no" || t == "n" || t == "nao" || t.isEmpty()) return false;
  throw Error(what + ": '" + us(text) + "' não é um valor sim ou não (s, n, true, false)");
}

// Empty pieces are skipped: "a::b:" gives a and b, and empty text gives an empty list.
std::vector<std::string> splitPath(const QString& text) {
  std::vector<std::string> out;
  for (const QString& p : text.split(':', Qt::SkipEmptyParts)) out.push_back(us(p));
  return out;
}

}  // namespace

// host and port are written only once the address has parsed, so a throw leaves the caller's
// variables as they were.
void splitServerUrl(const std::string& url, std::string& host, int& port) {
  const auto address = hostlib::parseServerAddress(url);
  if (!address)
    throw Error("--server '" + url +
                "': informe o servidor como http://HOST:PORTA ou https://HOST:PORTA");
  host = address->host;
  port = address->port;
}

HostOptions parseHostOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Back-office: a retaguarda e os seus módulos"));
  parser.addHelpOption();
  const QCommandLineOption config({"c", "config"}, "Arquivo INI de configurações.", "ARQUIVO");
  const QCommandLineOption db("db", "URL do banco de dados, ou o arquivo SQLite.", "URL");
  const QCommandLineOption server(
      "server",
      "Servidor de aplicação (http://HOST:PORTA ou https://HOST:PORTA); sem ele, roda no próprio "
      "programa.",
      "URL");
  const QCommandLineOption token("token-file", "Arquivo com o token de acesso ao servidor.",
                                 "ARQUIVO");
  const QCommandLineOption serverCa(
      "server-ca",
      "Autoridades certificadoras (PEM) que conferem o certificado de um servidor https:// "
      "(padrão: as do sistema).",
      "ARQUIVO");
  const QCommandLineOption branch("branch", "Código da filial de processamento.", "CÓDIGO");
  const QCommandLineOption perBranch("per-branch", "Os módulos trabalham por filial (s ou n).",
                                     "S/N");
  const QCommandLineOption op("operator", "Identificação do operador.", "ID");
  const QCommandLineOption plugins(
      "plugin-path", "Pastas onde procurar as bibliotecas dos módulos (a:b).", "PASTAS");
  const QCommandLineOption open("open", "Módulo a abrir no início (pode repetir).", "CÓDIGO");
  parser.addOptions({config, db, server, token, serverCa, branch, perBranch, op, plugins, open});
  // Returns only when the options are well formed; the first element of arguments is taken as the
  // program name and skipped.
  parser.process(arguments);
  if (!parser.positionalArguments().isEmpty())
    throw Error("argumento inesperado: '" + us(parser.positionalArguments().front()) + "'");

  HostOptions o;
  // A file named with --config must exist, while backoffice.ini in the working directory is only a
  // default whose absence is no error.
  QString iniPath = parser.value(config);
  if (!iniPath.isEmpty() && !QFileInfo(iniPath).isFile())
    throw Error("--config: o arquivo '" + us(iniPath) + "' não existe");
  if (iniPath.isEmpty() && QFileInfo(QStringLiteral("backoffice.ini")).isFile())
    iniPath = QStringLiteral("backoffice.ini");
  if (!iniPath.isEmpty()) {
    QSettings ini(iniPath, QSettings::IniFormat);
    // QSettings reports no error for a file that is missing, so this test catches only one that is
    // unreadable or malformed; existence had to be settled above.
    if (ini.status() != QSettings::NoError)
      throw Error("o arquivo de configurações '" + us(iniPath) + "' não pode ser lido");
    o.databaseUrl = us(ini.value("database/url").toString());
    o.serverUrl = us(ini.value("server/url").toString());
    o.tokenFile = us(ini.value("server/token_file").toString());
    o.serverCaFile = us(ini.value("server/ca_file").toString());
    o.branch = us(ini.value("host/branch").toString());
    // The prefix puts file, section and key in the message, as in "backoffice.ini [host]
    // per_branch: 'x' ...".
    o.perBranch =
        parseBool(ini.value("host/per_branch").toString(), us(iniPath) + " [host] per_branch");
    o.operatorId = us(ini.value("host/operator").toString());
    o.pluginPath = splitPath(ini.value("host/plugin_path").toString());
  }
  // isSet() decides here, not a non-empty value, so --server "" clears an address from the INI
  // file and goes back to running in process.
  if (parser.isSet(db)) o.databaseUrl = us(parser.value(db));
  if (parser.isSet(server)) o.serverUrl = us(parser.value(server));
  if (parser.isSet(token)) o.tokenFile = us(parser.value(token));
  if (parser.isSet(serverCa)) o.serverCaFile = us(parser.value(serverCa));
  if (parser.isSet(branch)) o.branch = us(parser.value(branch));
  if (parser.isSet(perBranch)) o.perBranch = parseBool(parser.value(perBranch), "--per-branch");
  if (parser.isSet(op)) o.operatorId = us(parser.value(op));
  // Replaces the folders of the INI file as a whole; the two lists are not joined.
  if (parser.isSet(plugins)) o.pluginPath = splitPath(parser.value(plugins));
  // values() returns each repetition in command-line order, which becomes the order of opening.
  for (const QString& code : parser.values(open)) o.openAtStart.push_back(us(code));

  if (o.databaseUrl.empty())
    throw Error("nenhum banco de dados: informe --db URL (ou url em [database] no arquivo INI)");
  hostlib::checkDatabaseExists(o.databaseUrl);
  if (o.branch.empty())
    throw Error("nenhuma filial de processamento: informe --branch CÓDIGO (ou branch em [host])");
  if (!o.serverUrl.empty()) {
    // The parts are discarded: the call is made for its throw, so a malformed address stops the
    // start here.
    std::string host;
    int port = 0;
    splitServerUrl(o.serverUrl, host, port);
    if (o.tokenFile.empty())
      throw Error("--server precisa de --token-file: o servidor recusa chamadas sem o seu token");
  }
  return o;
}

}  // namespace ci::desktop
