/*
 * Asks the application server about imports and writes its reply to `out`. Both functions connect,
 * make one remote call, and end with Failure and a message on `err` whether the server refuses
 * (`ok` false) or something throws. The status query goes through ApplicationServer and a parsed
 * ImportStatus, while history and undo call the server method by name and pass the reply table to
 * a text formatter.
 */
#include "cli/import_status.hpp"

#include <ostream>

#include "appserver/import_undo.hpp"
#include "cli/json_report.hpp"
#include "consumer_import/confirm/import_outcome.hpp"
#include "consumer_import/services/application_server.hpp"

namespace ci::cli {

ExitCode printImportStatus(RemoteConnection& connection, const std::string& key, bool json,
                           std::ostream& out, std::ostream& err) {
  import::ImportStatus status;
  try {
    connection.connect();
    import::ApplicationServer server(connection);
    const RemoteAnswer a = server.getSituacaoImportacao(key);
    if (!a.ok) {
      err << "erro: o servidor de aplicação não informou a situação da importação: " << a.error
          << '\n';
      return ExitCode::Failure;
    }
    // Parsed inside the try, so an exception while reading the packet also ends as Failure, before
    // anything reaches `out`.
    status = import::statusFromPacket(a.table, key);
  } catch (const std::exception& e) {
    err << "erro: não foi possível consultar a situação da importação: " << e.what() << '\n';
    return ExitCode::Failure;
  }
  // The object replaces the text entirely, so `out` holds nothing else for a script to skip.
  if (json) {
    out << statusJson(key, status) << '\n';
    return ExitCode::Done;
  }
  switch (status.state) {
    case import::ImportState::Committed:
      out << "Importação realizada.\n" << import::outcomeLine(status.outcome) << '\n';
      break;
    case import::ImportState::Running:
      out << "A importação ainda está em andamento no servidor.\n";
      break;
    case import::ImportState::RolledBack:
      out << "Importação não realizada: foi desfeita e nada foi gravado.\n" << status.error << '\n';
      break;
    case import::ImportState::Unknown:
      out << "O servidor não tem importação em andamento nem gravada com a chave " << key
          << ": nada foi importado com ela.\n";
      break;
  }
  return ExitCode::Done;
}

ExitCode runHistoryOrUndo(RemoteConnection& connection, long long undoNumber, bool force,
                          std::ostream& out, std::ostream& err) {
  try {
    connection.connect();
    // Zero selects the history, and `force` is then ignored. Any other number goes to the server
    // as it is.
    if (undoNumber == 0) {
      RemoteAnswer a = connection.call("getHistoricoImportacao", {});
      if (!a.ok) {
        err << "erro: o servidor de aplicação não informou as importações: " << a.error << '\n';
        return ExitCode::Failure;
      }
      out << server::historyText(a.table);
      return ExitCode::Done;
    }
    // Arguments are positional: the number as decimal text, then the flag, so undoing import 42
    // sends "42" and `force`.
    RemoteAnswer a = connection.call("desfazImportacao",
                                     {RemoteArg(std::to_string(undoNumber)), RemoteArg(force)});
    if (!a.ok) {
      err << "erro: " << a.error << '\n';
      return ExitCode::Failure;
    }
    out << server::undoText(undoNumber, a.table);
    return ExitCode::Done;
  } catch (const std::exception& e) {
    err << "erro: não foi possível falar com o servidor de aplicação: " << e.what() << '\n';
    return ExitCode::Failure;
  }
}

}  // namespace ci::cli
