/*
 * Turns argv into a checked CommandLine, or into an exit code when there is nothing to run. CLI11
 * writes the values straight into a local CommandLine and a few strings, and hand-written checks
 * then refuse the combinations that CLI11 was not told about. Small helpers put its errors into
 * Portuguese, read whole numbers and compare file names. The checks run in a fixed order, because
 * some read values that earlier ones set, and the first mistake ends the parse. The line is handed
 * over only after the last check, so a caller never receives one that was refused.
 */
#include "cli/command_line.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "consumer_import/loading/text_encoding.hpp"
#include "hostlib/server_address.hpp"

#ifndef CI_VERSION
// A build that defines no version still compiles, and --version then prints "consumer-import
// unknown".
#define CI_VERSION "unknown"
#endif

namespace ci::cli {

namespace {

const char* const kDescription =
    "consumer-import: importa consumidores de arquivos texto pela tela de importação, sem "
    "janela.\n"
    "Carrega os arquivos de um layout cadastrado, opcionalmente verifica-os (imprimindo o log) "
    "e\n"
    "confirma a importação, respondendo às perguntas da tela pelas opções.";

// This text repeats facts kept elsewhere: codes 0 to 4 are the values of ExitCode, and the 50
// changes are the kShown limit of ImportDriver::reportSimulation. A change to either must be
// carried here, and the 50 also stands in the --dry-run help below.
const char* const kFooter =
    "Sem --yes, as perguntas da confirmação são feitas no terminal (ou respondidas Não quando a\n"
    "entrada não é um terminal). O ajuste de saldo segue a tela: sem --adjust-new-only nem\n"
    "--adjust-all, fica como a filial o propõe. O log em CSV (--log) tem os rótulos do log como\n"
    "cabeçalho, \";\" entre as colunas e UTF-8, como as planilhas o abrem.\n"
    "Com --rejects PASTA, cada arquivo NOME ganha nessa pasta NOME.rejeitadas, com as linhas que\n"
    "a importação não aceitaria, byte a byte como estão no arquivo (para corrigir e importar\n"
    "de novo com o mesmo layout), e NOME.rejeitadas.csv com arquivo, linha e motivo.\n"
    "\n"
    "Os arquivos são lidos na codificação do layout (1252, o padrão, UTF-8 ou AUTO); --encoding\n"
    "a substitui nesta execução. AUTO lê em UTF-8 o arquivo que é todo UTF-8 válido e em 1252\n"
    "os demais. Um arquivo lido em 1252 que parece UTF-8 recebe um aviso antes da carga.\n"
    "Um arquivo grande é carregado em todas as CPUs disponíveis ao processo (--threads limita);\n"
    "o resultado é o mesmo com qualquer número de threads.\n"
    "\n"
    "Com --server, o banco de --db continua necessário: as consultas da própria tela (clientes,\n"
    "filiais, tipos de consumidor, centros de custo) são feitas nele, como no host desktop; deve\n"
    "ser o mesmo banco em que o servidor trabalha. Só o servidor (migrate, seed-demo) cria um\n"
    "banco.\n"
    "\n"
    "Depois de uma importação, a linha seguinte diz o que ela fez. Se a resposta do servidor\n"
    "não chegar, a situação da importação é consultada antes de qualquer mensagem; se ainda\n"
    "assim não se souber, a mensagem dá a chave da importação para consultar depois com\n"
    "situacao CHAVE. Com --json, a saída padrão tem só um objeto JSON (veja o README).\n"
    "\n"
    "Códigos de saída:\n"
    "  0  concluído: cada etapa pedida foi até o fim (com --confirm: a importação foi feita)\n"
    "  1  interrompido: uma verificação recusou a seleção, uma pergunta foi respondida Não, ou a\n"
    "     regra de bloqueio do layout recusou a importação (\"ImpCanc\")\n"
    "  2  erro de uso: uma opção errada, ou sem efeito no comando dado\n"
    "  3  falha: de arquivo, conversão, banco de dados ou servidor, com a mensagem\n"
    "  4  concluído, mas a verificação gravou ocorrências no log ou o servidor recusaria a\n"
    "     importação (só com --check ou --dry-run, sem --confirm)\n"
    "\n"
    "--dry-run carrega, verifica e pergunta ao servidor o que a importação faria, sem importar:\n"
    "imprime o resumo e as primeiras 50 alterações; --changes grava todas elas em CSV.\n";

constexpr const char* kHint = "Use --help para ver as opções.";

// Far beyond any machine's cores; a typo of a huge number is refused rather than started.
constexpr int kMostLoadThreads = 1024;

// The option a message of the parser is about ("--db: 1 required TEXT missing" -> "--db").
std::string optionIn(const std::string& message) {
  // The pattern is compiled on the first call and kept. The search stops at the first match, so
  // the option named earliest in the message is the one reported; a message without one gives an
  // empty string, which describe tests for.
  static const std::regex re(R"((--?[A-Za-z][A-Za-z0-9-]*))");
  std::smatch m;
  return std::regex_search(message, m, re) ? m[1].str() : std::string();
}

// The parser's own errors in the user's language; the text it gave stays at the end of any
// case not foreseen here.
std::string describe(const CLI::ParseError& e) {
  // The cases are told apart by exception type and by fragments of the message text, so they
  // depend on CLI11's wording and on the positional names CHAVE and N declared below. Renaming one
  // of those means changing its test here too.
  const std::string message = e.what();
  const std::string option = optionIn(message);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && !option.empty()) {
    // Two different mistakes arrive as ArgumentMismatch. "At Most" marks an option given too
    // often, as in --db a --db b; otherwise the option came without its value.
    if (message.find("At Most") != std::string::npos)
      return fmt::format("a opção {} foi dada mais de uma vez; dê-a uma vez só", option);
    return fmt::format("a opção {} precisa de um valor", option);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
      message.find("CHAVE") != std::string::npos)
    return "o comando situacao precisa da chave da importação, 32 dígitos hexadecimais";
  // rfind with start 0 looks at the first character only, so this asks whether the message begins
  // with N, the name of undo's positional. The CHAVE case has already returned by then.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && message.rfind('N', 0) == 0)
    return "o comando undo precisa do número da importação (veja history)";
  // CLI11 puts the argument's name before the validator's sentence. Cutting from "undo espera"
  // drops that prefix, so the validator's sentence must keep these words at its start.
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr &&
      message.find("undo espera") != std::string::npos)
    return message.substr(message.find("undo espera"));
  // This is a flag written with a value it cannot take, such as --check=abc; the sentence tells
  // the user to write the bare flag.
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr && !option.empty())
    return fmt::format("a opção {} não recebe valor; escreva só {}", option, option);
  return "linha de comando inválida: " + message;
}

// Accepts a text only if the whole of it is one int. "12" gives 12 and "-3" gives -3, so callers
// check the range themselves; "", "+5", " 5", "12x" and "3.5" give nothing, and neither does a
// number too large for int.
std::optional<int> wholeNumber(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// The server's address into its host part (with the scheme) and port.
bool splitServerUrl(HostOptions& host) {
  // On a bad address the host and port keep their earlier values, and the caller quotes the
  // untouched serverUrl in its message.
  const auto address = hostlib::parseServerAddress(host.serverUrl);
  if (!address) return false;
  host.serverHost = address->host;
  host.serverPort = address->port;
  return true;
}

// Two names of one file, whether it exists yet or not ("a.csv", "./a.csv", a link to it).
bool sameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  // The error_code overload keeps a missing file from throwing: equivalent then returns false and
  // the comparison of paths below decides. When both files exist, it also recognizes links,
  // including two hard links whose paths differ.
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  // Either may not exist yet: compare the places the names lead to.
  auto place = [](const std::string& p) -> std::optional<fs::path> {
    // weakly_canonical resolves the part of the path that exists and tidies the rest by its text.
    // Run in /work with neither file present, "a.csv" and "./a.csv" both become /work/a.csv.
    std::error_code e1, e2;
    const fs::path absolute = fs::absolute(p, e1);
    const fs::path resolved = fs::weakly_canonical(absolute, e2);
    if (e1 || e2) return std::nullopt;
    return resolved;
  };
  const auto placeA = place(a), placeB = place(b);
  // A name that could not be resolved counts as different from any other, so a file system error
  // here does not refuse the command line.
  return placeA && placeB && *placeA == *placeB;
}

// A USER that is set but empty counts as unset, so the operator's name is not left blank.
std::string defaultOperator() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "batch";
}

// Builds a Portuguese list with " e " before the last name: one name stands alone, two give
// "--check e --log", three give "--check, --log e --yes". An empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " e " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

// Works in four steps: declare the options, let CLI11 parse, check what was given, then fill the
// fields derived from it. The option pointers kept along the way serve the checks, where count()
// tells an option that was given from one left at its default.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err) {
  CLI::App app{kDescription, "consumer-import"};
  app.footer(kFooter);
  auto formatter = app.get_formatter();
  formatter->column_width(34);
  formatter->label("Usage", "Uso");
  formatter->label("OPTIONS", "OPÇÕES");
  formatter->label("SUBCOMMAND", "COMANDO");
  formatter->label("SUBCOMMANDS", "COMANDOS");
  // Unknown words are collected and refused below, in a sentence that names them.
  app.allow_extras();

  // CLI11 holds references to these fields and writes to them during app.parse, so line and the
  // locals below must outlive that call and must not be moved before it.
  CommandLine line;
  HostOptions& host = line.host;
  ImportOptions& import = line.import;
  // These are taken as plain text first. Client and layout become optionals only when they are not
  // empty; the other three are parsed by hand, so that a bad value gets a sentence saying what the
  // option expects.
  std::string client, layout, preview, encoding, threads;
  // Two flags stand for one three-way choice: new consumers only, all of them, or neither. They
  // are merged into import.adjustNewOnly at the end, once giving both has been refused.
  bool adjustNewOnly = false, adjustAll = false;

  constexpr const char* kHostGroup = "Banco de dados e servidor";
  constexpr const char* kImportGroup = "Importação";
  app.set_help_flag("-h,--help", "Mostra esta ajuda e sai")->group(kHostGroup);
  app.set_version_flag("--version", std::string("consumer-import ") + CI_VERSION,
                       "Mostra a versão e sai")
      ->group(kHostGroup);
  // capture_default_str shows the current content of host.dbUrl in the help, so the default is
  // written only once, in HostOptions.
  app.add_option("--db", host.dbUrl, "Banco do host: arquivo SQLite já criado, ou postgresql://...")
      ->type_name("URL")
      ->capture_default_str()
      ->group(kHostGroup);
  auto* serverOpt =
      app.add_option("--server", host.serverUrl,
                     "Servidor de aplicação, http://HOST:PORTA (padrão: neste processo)")
          ->type_name("URL")
          ->group(kHostGroup);
  auto* tokenOpt = app.add_option("--token-file", host.tokenFile,
                                  "Arquivo com o token de acesso do servidor (com --server)")
                       ->type_name("ARQUIVO")
                       ->group(kHostGroup);
  auto* caOpt = app.add_option("--server-ca", host.serverCaFile,
                               "Autoridades certificadoras (PEM) que conferem o certificado de um "
                               "--server https:// (padrão: as do sistema)")
                    ->type_name("ARQUIVO")
                    ->group(kHostGroup);
  app.add_option("--branch", host.branch, "Filial de processamento")
      ->type_name("FILIAL")
      ->capture_default_str()
      ->group(kHostGroup);
  app.add_flag("--per-branch", host.perBranch,
               "O módulo trabalha por filial (consultas restritas a --branch)")
      ->group(kHostGroup);
  app.add_option("--operator", host.operatorName,
                 "Operador registrado com a importação (padrão: $USER)")
      ->type_name("NOME")
      ->group(kHostGroup);

  // Holds the options that mean something only to an import. The commands go through this list to
  // refuse them, so a new import option has to be declared through importOption to be covered.
  std::vector<CLI::Option*> importOptions;
  auto importOption = [&](CLI::Option* o) {
    importOptions.push_back(o->group(kImportGroup));
    return o;
  };
  auto* clientOpt =
      importOption(app.add_option("--client", client, "Cliente informado pelo usuário: CNPJ ou CPF")
                       ->type_name("CNPJ"));
  auto* fromFileOpt = importOption(app.add_flag("--client-from-file", import.clientFromFile,
                                                "O cliente de cada linha vem do arquivo"));
  importOption(app.add_option("--layout", layout, "Layout de importação (padrão: o da filial)")
                   ->type_name("LAYOUT"));
  // The files keep the order in which they were typed, and ImportDriver::nameFiles pairs them with
  // the layout's tables by position. It also compares the counts, since the number of tables is
  // not known here.
  auto* fileOpt =
      importOption(app.add_option("--file", import.files,
                                  "Arquivo de uma tabela do layout; um por tabela, em ordem")
                       ->type_name("ARQUIVO"));
  importOption(
      app.add_flag("--check", import.check, "Gerar log: verifica os registros e imprime o log"));
  importOption(app.add_flag("--confirm", import.confirm,
                            "Confirma a importação (verifica de novo, como a tela)"));
  auto* yesOpt = importOption(app.add_flag(
      "--yes", import.yes, "Responde Sim às perguntas da confirmação (com --confirm)"));
  auto* newOnlyOpt =
      importOption(app.add_flag("--adjust-new-only", adjustNewOnly,
                                "Ajusta o saldo só dos consumidores novos (com --confirm)"));
  auto* allOpt = importOption(app.add_flag(
      "--adjust-all", adjustAll, "Ajusta o saldo de todos os consumidores (com --confirm)"));
  auto* logOpt =
      importOption(app.add_option("--log", import.logFile,
                                  "Grava o log da verificação em CSV (com --check ou --confirm)")
                       ->type_name("ARQUIVO"));
  importOption(app.add_flag("--dry-run", import.dryRun,
                            "Simula a importação no servidor, sem importar: verifica, imprime o "
                            "resumo e as primeiras 50 alterações"));
  auto* changesOpt = importOption(
      app.add_option("--changes", import.changesFile,
                     "Grava em CSV todas as alterações que a importação faria (com --dry-run)")
          ->type_name("ARQUIVO"));
  auto* rejectsOpt = importOption(
      app.add_option("--rejects", import.rejectsDir,
                     "Grava na pasta as linhas recusadas de cada arquivo e os motivos (com "
                     "--check ou --confirm)")
          ->type_name("PASTA"));
  auto* encodingOpt = importOption(
      app.add_option("--encoding", encoding,
                     "Codificação dos arquivos, no lugar da do layout: 1252, UTF-8 ou AUTO")
          ->type_name("1252|UTF-8|AUTO"));
  auto* threadsOpt = importOption(
      app.add_option("--threads", threads,
                     "Threads da carga dos arquivos (padrão: uma por CPU disponível ao processo)")
          ->type_name("N"));
  importOption(app.add_option("--preview", preview,
                              "Imprime os N primeiros registros carregados, senhas mascaradas")
                   ->type_name("N"));
  auto* traceOpt = importOption(
      app.add_flag("--trace", import.trace,
                   "Com --client-from-file, mostra na prévia (--preview) e nas alterações "
                   "(--dry-run) como o cliente de cada linha foi encontrado"));
  // Declared without importOption, although it appears in the same help group, because situacao
  // accepts --json too. The other commands refuse it in a test of their own below.
  auto* jsonOpt = app.add_flag("--json", import.json,
                               "Imprime o resultado (e as ocorrências da verificação) como um "
                               "objeto JSON na saída padrão; as mensagens vão para a saída de erro")
                      ->group(kImportGroup);
  auto* layoutsCmd =
      app.add_subcommand("layouts", "Lista os layouts disponíveis, como a pesquisa da tela");
  layoutsCmd->group("Comandos");
  // The main options may follow the command word, as they may precede it.
  layoutsCmd->fallthrough();
  layoutsCmd->set_help_flag("-h,--help", "Mostra esta ajuda e sai");
  auto* statusCmd = app.add_subcommand(
      "situacao",
      "Consulta no servidor o que foi feito da importação de uma chave (a que a mensagem de uma "
      "importação cuja resposta se perdeu informa)");
  statusCmd->group("Comandos");
  statusCmd->fallthrough();
  statusCmd->set_help_flag("-h,--help", "Mostra esta ajuda e sai");
  // A missing key is reported by CLI11 as a RequiredError, which describe turns into a sentence;
  // the length of a given key is checked after the parse.
  statusCmd->add_option("CHAVE", line.statusKey, "A chave da importação: 32 dígitos hexadecimais")
      ->required();

  auto* historyCmd = app.add_subcommand(
      "history", "Lista as importações de consumidores gravadas, com as contagens de cada uma");
  auto* undoCmd = app.add_subcommand(
      "undo",
      "Desfaz a importação de número N (veja history): remove os consumidores que ela "
      "incluiu e devolve os alterados e inativados ao que eram");
  // The validator sees the raw text before it is converted, and a non-empty return is the refusal.
  // Although undoNumber is a long long, wholeNumber reads an int, so the largest number accepted
  // is the largest int. "0", "-1" and "abc" are all refused with the same sentence.
  undoCmd->add_option("N", line.undoNumber, "Número da importação")
      ->required()
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            const std::optional<int> n = wholeNumber(text);
            if (!n || *n < 1)
              return fmt::format("undo espera o número de uma importação (veja history), não '{}'",
                                 text);
            return {};
          },
          ""));
  undoCmd->add_flag("--force", line.undoForce,
                    "Desfaz mesmo que outra importação ou alteração tenha mexido depois nos "
                    "mesmos consumidores");
  for (CLI::App* c : {historyCmd, undoCmd}) {
    c->group("Comandos");
    c->fallthrough();
    c->set_help_flag("-h,--help", "Mostra esta ajuda e sai");
  }

  // It starts with no line and with Done, which is already the right answer for --help and
  // --version; those paths return it as it is.
  ParsedCommandLine result;
  // Each mistake ends through here. The line is still empty at that point, since it is assigned
  // only at the very end, so the caller has nothing to run and exits with Usage.
  auto refuse = [&](const std::string& sentence) {
    err << "erro: " << sentence << '\n' << kHint << '\n';
    result.exit = ExitCode::Usage;
    return result;
  };

  // The order of the handlers matters: in CLI11 the help and version calls also derive from
  // ParseError, so with the general handler first, --help would be reported as a mistake.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    app.exit(e, out, err);
    return result;
  } catch (const CLI::CallForVersion& e) {
    app.exit(e, out, err);
    return result;
  } catch (const CLI::ParseError& e) {
    return refuse(describe(e));
  }

  // The true asks for the leftovers of the subcommands as well as those of the main program, so a
  // stray word after a command is found too.
  const std::vector<std::string> extras = app.remaining(true);
  if (!extras.empty()) {
    const std::string& first = extras.front();
    // Only the first leftover is named. A lone "-" is treated as an argument and not as an option,
    // hence the test on the size.
    return refuse(first.size() > 1 && first[0] == '-'
                      ? fmt::format("opção desconhecida: {}", first)
                      : fmt::format("argumento inesperado: {}", first));
  }

  line.listLayouts = layoutsCmd->parsed();
  line.history = historyCmd->parsed();
  // CLI11 is not told that the commands exclude each other, so those present are counted: none
  // means an import, one is a command, more are refused.
  const int commands =
      int(line.listLayouts) + int(statusCmd->parsed()) + int(line.history) + int(undoCmd->parsed());
  if (commands > 1) return refuse("dê um comando só: layouts, situacao, history ou undo");
  if (commands == 1) {
    // Exactly one command is present here, so the last branch can only be situacao.
    const char* command = line.listLayouts    ? "layouts só lista os layouts"
                          : line.history      ? "history só lista as importações"
                          : undoCmd->parsed() ? "undo só desfaz uma importação"
                                              : "situacao só consulta uma importação";
    // All the misplaced options are gathered before refusing, so one message names them together.
    // For layouts --check --log x.csv it says that layouts only lists the layouts and that
    // "--check e --log" have no effect in it, with the verb in the plural.
    std::vector<std::string> given;
    for (const CLI::Option* o : importOptions)
      if (o->count() > 0) given.push_back(o->get_name());
    if (!statusCmd->parsed() && jsonOpt->count() > 0) given.push_back(jsonOpt->get_name());
    if (!given.empty())
      return refuse(fmt::format("o comando {}; {} não {} efeito nele", command, joined(given),
                                given.size() == 1 ? "tem" : "têm"));
    if (statusCmd->parsed() && line.statusKey.size() != 32)
      return refuse(
          fmt::format("situacao espera a chave da importação, 32 dígitos hexadecimais, não '{}'",
                      line.statusKey));
  } else {
    // The conflict is tested before the missing options, so someone who gave both forms of the
    // client is told about that first.
    if (clientOpt->count() > 0 && fromFileOpt->count() > 0)
      return refuse("use --client CNPJ ou --client-from-file, não as duas");
    if (fileOpt->count() == 0) return refuse("informe --file para cada tabela do layout");
    // This looks at the text and not at count(), so --client with an empty value is the same as no
    // client.
    if (client.empty() && !import.clientFromFile)
      return refuse("informe --client CNPJ ou --client-from-file");
    if (import.dryRun && import.confirm)
      return refuse("--dry-run simula a importação sem fazê-la: não tem efeito com --confirm");
    // The driver uses --yes only to answer the questions of the confirmation, so without --confirm
    // it would be silently ignored.
    if (!import.confirm) {
      for (const CLI::Option* o : {yesOpt})
        if (o->count() > 0)
          return refuse(fmt::format("{} só tem efeito com --confirm", o->get_name()));
      // The adjust-balance box counts in the simulation as it does in the import.
      for (const CLI::Option* o : {newOnlyOpt, allOpt})
        if (o->count() > 0 && !import.dryRun)
          return refuse(fmt::format("{} só tem efeito com --confirm ou --dry-run", o->get_name()));
    }
    if (changesOpt->count() > 0 && !import.dryRun)
      return refuse("--changes grava as alterações da simulação: só tem efeito com --dry-run");
    // A name given but empty would look to the driver like no --changes at all, and the list would
    // be silently left out; count() still shows that it was asked for.
    if (changesOpt->count() > 0 && import.changesFile.empty())
      return refuse("--changes precisa do nome de um arquivo");
    // The simulation comes at the end of a check.
    if (import.dryRun) import.check = true;
    // Goes through sameFile, so another spelling of an input or a link to it is caught as well as
    // the identical name.
    for (const std::string& file : import.files)
      if (!import.changesFile.empty() && sameFile(file, import.changesFile))
        return refuse(fmt::format(
            "--changes {} é também um --file: a lista tomaria o lugar do arquivo importado",
            import.changesFile));
    // The driver writes the list of changes first and the log after it, so with one name for both
    // the log would replace the list.
    if (!import.changesFile.empty() && !import.logFile.empty() &&
        sameFile(import.changesFile, import.logFile))
      return refuse("--changes e --log nomeiam o mesmo arquivo");
    if (adjustNewOnly && adjustAll)
      return refuse("use --adjust-new-only ou --adjust-all, não as duas");
    // By now --dry-run has set import.check, so --dry-run --log x.csv passes. Moving this test
    // above that assignment would refuse it; the same holds for --rejects below.
    if (logOpt->count() > 0 && !import.check && !import.confirm)
      return refuse("--log grava o log da verificação: só tem efeito com --check ou --confirm");
    if (logOpt->count() > 0 && import.logFile.empty())
      return refuse("--log precisa do nome de um arquivo");
    if (rejectsOpt->count() > 0 && !import.check && !import.confirm)
      return refuse(
          "--rejects grava as linhas recusadas pela verificação: só tem efeito com --check ou "
          "--confirm");
    if (rejectsOpt->count() > 0 && import.rejectsDir.empty())
      return refuse("--rejects precisa do nome de uma pasta");
    for (const std::string& file : import.files)
      if (!import.logFile.empty() && sameFile(file, import.logFile))
        return refuse(
            fmt::format("--log {} é também um --file: o log tomaria o lugar do arquivo importado",
                        import.logFile));
    if (encodingOpt->count() > 0) {
      // Before "::" the compiler looks only for namespaces and types, so import here is the
      // namespace and not the local variable of that name.
      const auto setting = import::loading::parseEncodingSetting(encoding);
      // The second test refuses a value that is empty or only spaces and tabs, whatever the parser
      // makes of it: an empty fileEncoding means the layout's own encoding, which is what leaving
      // the option out already gives.
      if (!setting || encoding.find_first_not_of(" \t") == std::string::npos)
        return refuse(fmt::format(
            "--encoding espera a codificação dos arquivos, 1252, UTF-8 ou AUTO, não '{}'",
            encoding));
      // Stores the name that belongs to the parsed setting instead of the user's spelling, so
      // later code meets one form of each.
      host.fileEncoding = import::loading::encodingSettingName(*setting);
    }
    if (threadsOpt->count() > 0) {
      const std::optional<int> n = wholeNumber(threads);
      // Zero is refused although HostOptions uses it, because there it means that no number was
      // chosen. "1" and "1024" pass; "0", "1025" and "4x" do not.
      if (!n || *n < 1 || *n > kMostLoadThreads)
        return refuse(fmt::format(
            "--threads espera quantas threads a carga usa, um número inteiro de 1 a {}, não '{}'",
            kMostLoadThreads, threads));
      // The range test above makes the cast to unsigned exact.
      host.loadThreads = static_cast<unsigned>(*n);
    }
    // Zero is allowed and prints no preview, the same as leaving the option out. Unlike --threads,
    // this tests the text, so an empty value also counts as not given.
    if (!preview.empty()) {
      const std::optional<int> n = wholeNumber(preview);
      if (!n || *n < 0)
        return refuse(fmt::format(
            "--preview espera quantos registros mostrar, um número inteiro (0 ou mais), não '{}'",
            preview));
      import.preview = *n;
    }
    if (traceOpt->count() > 0 && !import.clientFromFile)
      return refuse(
          "--trace mostra como o cliente de cada linha foi encontrado no arquivo: só tem efeito "
          "com --client-from-file");
    // Reads import.preview, so it has to come after the number is parsed. --trace --preview 0
    // without --dry-run is refused, because no table would carry the extra column.
    if (traceOpt->count() > 0 && import.preview == 0 && !import.dryRun)
      return refuse(
          "--trace acrescenta uma coluna à prévia e às alterações: só tem efeito com --preview N "
          "ou --dry-run");
  }

  // From here on the checks apply to the commands as well as to an import, since each may be run
  // against a server.
  if (tokenOpt->count() > 0 && serverOpt->count() == 0)
    return refuse("--token-file só tem efeito com --server");
  if (caOpt->count() > 0 && serverOpt->count() == 0)
    return refuse("--server-ca só tem efeito com --server");
  // An empty URL means the server runs in this process, so there is no address to split and no
  // token to require.
  if (!host.serverUrl.empty()) {
    if (!splitServerUrl(host))
      return refuse(fmt::format("--server espera http://HOST:PORTA ou https://HOST:PORTA, não '{}'",
                                host.serverUrl));
    if (host.tokenFile.empty())
      return refuse("--server precisa de --token-file: o servidor recusa chamadas sem o token");
  }

  // An empty text leaves the optional unset. For the layout this makes the driver keep the one the
  // branch proposes instead of typing an empty code over it.
  if (!client.empty()) import.client = client;
  if (!layout.empty()) import.layout = layout;
  // With neither flag the optional stays empty, and the driver leaves the box as the window's
  // first activation set it.
  if (adjustNewOnly) import.adjustNewOnly = true;
  if (adjustAll) import.adjustNewOnly = false;
  if (host.operatorName.empty()) host.operatorName = defaultOperator();
  // The move comes last because host and import refer to parts of line and must not be read after
  // it. Setting result.line is what tells the caller that there is something to run.
  result.line = std::move(line);
  return result;
}

}  // namespace ci::cli
