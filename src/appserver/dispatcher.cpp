/*
 * Runs a remote call from its method name to its answer. One static table pairs each name with a
 * signature string and a lambda; the argument checks, the counts in the messages and the
 * by-reference answers are read from that signature, so a signature and the positions its lambda
 * uses must change together. call() finds the entry, checkArgs fills an Args, the lambda turns it
 * into a Payload, and the result or the exception becomes a CallResult. checkArgumentKinds applies
 * the same kind rules when only the kinds are known.
 */
#include "appserver/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "appserver/badge_registrations.hpp"
#include "appserver/import_undo.hpp"
#include "platform/error.hpp"

namespace ci::server {
namespace {

// The arguments of one call after checking: texts by position (by-reference ones are written
// back here by the method), the table and the flag where the signature has them.
struct Args {
  // One entry per signature letter, P and B included, whose entries stay empty, so that an index
  // here is the argument's position in the call.
  std::vector<std::string> text;
  // Not owned. Null unless the signature has a P; a P is never optional, so a lambda with one
  // reads it without a test.
  const Dataset* table = nullptr;
  // There is room for one B per signature: a second would overwrite the first.
  bool flag = false;
};

// Either a table or a single value; hasTable says which one the answer carries.
struct Payload {
  bool hasTable = false;
  Dataset table;
  Value value;
};

Payload table(Dataset&& t) {
  Payload p;
  p.hasTable = true;
  p.table = std::move(t);
  return p;
}

Payload value(Value v) {
  Payload p;
  p.value = std::move(v);
  return p;
}

// Signature letters: T text, R text by reference, P data packet, B boolean; t a text that a
// caller of an earlier version leaves out (only at the end: the import key, the line account).
struct Method {
  std::string_view name;
  std::string_view signature;
  // Reads the arguments by position and may write into the texts marked R, which call() sends back
  // afterwards.
  std::function<Payload(ImportService&, Args&)> run;
};

// An import's number travels as text, as the screen's numbers do.
long long importNumberParam(const std::string& text) {
  // Receives how many characters stoll consumed. For "12a" that is 2 of 3, so the text is refused
  // although a number was read.
  std::size_t end = 0;
  long long n = 0;
  try {
    n = std::stoll(text, &end);
  } catch (const std::exception&) {
    // Text that is no number, or one too large for long long, ends here; 0 cannot equal the size
    // of a text that is not empty, and the empty text has its own test.
    end = 0;
  }
  if (text.empty() || end != text.size() || n <= 0)
    throw Error(fmt::format("Número de importação inválido: '{}'.", text));
  return n;
}

const std::vector<Method>& methods() {
  // Built on the first call and not changed afterwards, so the pointers that findMethod hands out
  // stay valid. The order here is the order of methodNames().
  static const std::vector<Method> all = {
      {"getDefCliente", "T",
       [](ImportService& s, Args& a) { return table(s.getDefCliente(a.text[0])); }},
      {"getParaVend", "T",
       [](ImportService& s, Args& a) { return table(s.getParaVend(a.text[0])); }},
      {"getDefLayout", "T",
       [](ImportService& s, Args& a) { return table(s.getDefLayout(a.text[0])); }},
      {"getLayoutImp", "TTR",
       [](ImportService& s, Args& a) {
         // The third text is the R of the signature: what it holds after the call is returned in
         // byref.
         return table(s.getLayoutImp(a.text[0], a.text[1], a.text[2]));
       }},
      {"getTabLayoutImp", "T",
       [](ImportService& s, Args& a) { return table(s.getTabLayoutImp(a.text[0])); }},
      {"getColLayoutImp", "T",
       [](ImportService& s, Args& a) { return table(s.getColLayoutImp(a.text[0])); }},
      {"getValLayout", "TT",
       [](ImportService& s, Args& a) { return table(s.getValLayout(a.text[0], a.text[1])); }},
      {"getValLayoutCli", "TT",
       [](ImportService& s, Args& a) { return table(s.getValLayoutCli(a.text[0], a.text[1])); }},
      {"getCodExternoImp", "T",
       [](ImportService& s, Args& a) { return table(s.getCodExternoImp(a.text[0])); }},
      {"getBuscaParamValorNeg", "T",
       [](ImportService& s, Args& a) { return table(s.getBuscaParamValorNeg(a.text[0])); }},
      {"getCrachaFilial", "R",
       [](ImportService& s, Args& a) { return table(s.getCrachaFilial(a.text[0])); }},
      {"getVrIdentificador", "TTT",
       [](ImportService& s, Args& a) {
         return table(s.getVrIdentificador(a.text[0], a.text[1], a.text[2]));
       }},
      {"getVrIdentificadorLote", "P",
       [](ImportService& s, Args& a) {
         return table(badgeRegistrationCounts(s.database(), *a.table));
       }},
      {"getExistLayout", "TT",
       [](ImportService& s, Args& a) {
         return value(Value(s.getExistLayout(a.text[0], a.text[1])));
       }},
      {"setConsumidor", "PTTRTTTTTTTTTTRTTBTtt",
       [](ImportService& s, Args& a) {
         // Position 0 is the table and position 17 the flag, so the texts run from t[1] to t[16]
         // and go on at t[18]. t[19] and t[20] are the optional ones, empty when left out.
         auto& t = a.text;
         return table(s.setConsumidor(*a.table, t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                                      t[9], t[10], t[11], t[12], t[13], t[14], t[15], t[16], a.flag,
                                      t[18], t[19], t[20]));
       }},
      {"getSituacaoImportacao", "T",
       [](ImportService& s, Args& a) { return table(s.getSituacaoImportacao(a.text[0])); }},
      {"simulaConsumidor", "PTTRTTTTTTTTTTRTTBT",
       [](ImportService& s, Args& a) {
         auto& t = a.text;
         return table(s.simulaConsumidor(*a.table, t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                                         t[9], t[10], t[11], t[12], t[13], t[14], t[15], t[16],
                                         a.flag, t[18]));
       }},
      {"getHistoricoImportacao", "",
       [](ImportService& s, Args&) { return table(importHistory(s.database())); }},
      {"desfazImportacao", "TB",
       [](ImportService& s, Args& a) {
         // A bad number throws Error from inside the lambda, so it is answered as a Service
         // failure, not as BadArguments.
         return table(undoPacket(
             undoImport(s.database(), s.settings(), importNumberParam(a.text[0]), a.flag)));
       }},
  };
  return all;
}

const Method* findMethod(std::string_view name) {
  // An exact, case-sensitive comparison; null tells the caller that the name is unknown.
  for (const auto& m : methods())
    if (m.name == name) return &m;
  return nullptr;
}

// How many arguments a caller must give: the optional ones close the signature.
std::size_t requiredCount(const Method& m) {
  // For setConsumidor, 21 letters with two t at the end give 19 required arguments.
  return static_cast<std::size_t>(
      std::count_if(m.signature.begin(), m.signature.end(), [](char c) { return c != 't'; }));
}

std::string countMessage(const Method& m, std::size_t given) {
  const std::size_t n = m.signature.size(), required = requiredCount(m);
  if (required != n)
    return fmt::format("O método '{}' recebe {} ou {} argumentos, não {}", m.name, required, n,
                       given);
  return fmt::format("O método '{}' recebe {} argumento{}, não {}", m.name, n, n == 1 ? "" : "s",
                     given);
}

// The kind of an argument as the messages name it.
std::string_view kindText(rpc::ArgKind kind) {
  switch (kind) {
    case rpc::ArgKind::Null:
      return "null";
    case rpc::ArgKind::Boolean:
      return "um booleano";
    case rpc::ArgKind::WholeNumber:
      return "um número inteiro";
    case rpc::ArgKind::Number:
      return "um número";
    case rpc::ArgKind::Text:
      return "um texto";
    case rpc::ArgKind::Date:
      return "uma data";
    case rpc::ArgKind::Packet:
      return "um pacote de dados";
    case rpc::ArgKind::Array:
      return "uma lista";
  }
  // Reached only by a value outside the enumerators; without a default label a compiler can point
  // out a kind added later and not handled above.
  return "um valor";
}

// The kind of argument `i` against its signature letter; empty when it fits. Only what the
// letter names is taken: a number is no text (a number has no single text form: 1e19 would
// arrive as "1,0E19"), null is the empty text.
std::string kindMessage(const Method& m, std::size_t i, rpc::ArgKind kind) {
  // Tested before the letter, since no letter accepts a list and the message for it is a different
  // one.
  if (kind == rpc::ArgKind::Array)
    return fmt::format(
        "O argumento {} de '{}' é uma lista: um argumento é um valor ou um pacote de dados", i + 1,
        m.name);
  std::string_view expected;
  switch (m.signature[i]) {
    case 'P':
      if (kind == rpc::ArgKind::Packet) return {};
      expected = "um pacote de dados";
      break;
    case 'B':
      if (kind == rpc::ArgKind::Boolean) return {};
      expected = "um booleano";
      break;
    // T, R and t share this case: by reference or optional makes no difference to the kind
    // accepted.
    default:
      if (kind == rpc::ArgKind::Text || kind == rpc::ArgKind::Null) return {};
      expected = "um texto";
      break;
  }
  return fmt::format("O argumento {} de '{}' deve ser {}, não {}", i + 1, m.name, expected,
                     kindText(kind));
}

// Checks the arguments against the signature and takes them: texts by position, the table and
// the flag where the signature has them.
std::string checkArgs(const Method& m, const std::vector<RemoteArg>& args, Args& out) {
  const std::size_t n = m.signature.size();
  if (args.size() > n || args.size() < requiredCount(m)) return countMessage(m, args.size());
  out.text.assign(n, std::string());  // an optional argument left out is the empty text
  for (std::size_t i = 0; i < args.size(); ++i) {
    const RemoteArg& a = args[i];
    // Stops at the first argument that does not fit, which may leave `out` partly filled; call()
    // then answers without running the method.
    if (std::string bad = kindMessage(m, i, rpc::kindOf(a)); !bad.empty()) return bad;
    // A null passes the kind check for a text but matches none of these branches, so its entry
    // keeps the empty string assigned above.
    if (m.signature[i] == 'P')
      out.table = a.table;
    else if (m.signature[i] == 'B')
      out.flag = a.value.asBool();
    else if (a.value.kind() == ValueKind::Text)
      out.text[i] = a.value.textRef();
  }
  return {};
}

CallResult failure(CallFailure why, std::string message) {
  CallResult r;
  r.failure = why;
  r.answer.ok = false;
  r.answer.error = std::move(message);
  return r;
}

}  // namespace

const std::vector<std::string>& methodNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& m : methods()) v.emplace_back(m.name);
    return v;
  }();
  return names;
}

bool knowsMethod(std::string_view method) { return findMethod(method) != nullptr; }

std::string unknownMethod(std::string_view method) {
  return fmt::format("Método desconhecido: '{}'", method);
}

std::string checkArgumentKinds(std::string_view method, std::span<const rpc::ArgKind> kinds) {
  const Method* m = findMethod(method);
  if (m == nullptr) return unknownMethod(method);
  // Only an excess is refused here, and before the loop, because kindMessage indexes the signature
  // by argument position.
  if (kinds.size() > m->signature.size()) return countMessage(*m, kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (std::string bad = kindMessage(*m, i, kinds[i]); !bad.empty()) return bad;
  return {};
}

CallResult Dispatcher::call(std::string_view method, const std::vector<RemoteArg>& args) {
  const Method* m = findMethod(method);
  if (m == nullptr) {
    CallResult r = failure(CallFailure::UnknownMethod, unknownMethod(method));
    r.answer.unknownMethod = true;
    return r;
  }
  // Lives until the end of the call, because the by-reference texts are taken out of it after the
  // method has run.
  Args a;
  if (std::string bad = checkArgs(*m, args, a); !bad.empty())
    return failure(CallFailure::BadArguments, std::move(bad));
  Payload p;
  try {
    // Handlers are tried in the order written: std::exception stands last so that only what none
    // of the others matched is reported as Internal.
    p = m->run(service_, a);
  } catch (const DatabaseError& e) {
    return failure(CallFailure::Database, e.what());
  } catch (const Error& e) {
    return failure(CallFailure::Service, e.what());
  } catch (const Abort&) {
    return failure(CallFailure::Service, fmt::format("A chamada de '{}' foi abandonada", method));
  } catch (const std::exception& e) {
    return failure(CallFailure::Internal,
                   fmt::format("Falha interna em '{}': {}", method, e.what()));
  }
  // failure keeps its default, None; the failing paths have all returned before this point.
  CallResult r;
  r.answer.hasTable = p.hasTable;
  r.answer.table = std::move(p.table);
  r.answer.value = std::move(p.value);
  // Walks the signature from left to right, which gives the by-reference values their argument
  // order: for setConsumidor position 3, then 14. A failed call returns none.
  for (std::size_t i = 0; i < m->signature.size(); ++i)
    if (m->signature[i] == 'R') r.answer.byref.emplace_back(std::move(a.text[i]));
  return r;
}

}  // namespace ci::server
