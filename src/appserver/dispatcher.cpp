#include "appserver/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "appserver/badge_registrations.hpp"
#include "platform/error.hpp"

namespace ci::server {
namespace {

// The arguments of one call after checking: texts by position (by-reference ones are written
// back here by the method), the table and the flag where the signature has them.
struct Args {
  std::vector<std::string> text;
  const Dataset* table = nullptr;
  bool flag = false;
};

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

// Signature letters: T text, R text by reference, P data packet, B boolean.
struct Method {
  std::string_view name;
  std::string_view signature;
  std::function<Payload(ImportService&, Args&)> run;
};

const std::vector<Method>& methods() {
  static const std::vector<Method> all = {
      {"getDefCliente", "T",
       [](ImportService& s, Args& a) { return table(s.getDefCliente(a.text[0])); }},
      {"getParaVend", "T",
       [](ImportService& s, Args& a) { return table(s.getParaVend(a.text[0])); }},
      {"getDefLayout", "T",
       [](ImportService& s, Args& a) { return table(s.getDefLayout(a.text[0])); }},
      {"getLayoutImp", "TTR",
       [](ImportService& s, Args& a) {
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
      {"setConsumidor", "PTTRTTTTTTTTTTRTTBT",
       [](ImportService& s, Args& a) {
         auto& t = a.text;
         return table(s.setConsumidor(*a.table, t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                                      t[9], t[10], t[11], t[12], t[13], t[14], t[15], t[16], a.flag,
                                      t[18]));
       }},
  };
  return all;
}

const Method* findMethod(std::string_view name) {
  for (const auto& m : methods())
    if (m.name == name) return &m;
  return nullptr;
}

std::string_view kindName(const RemoteArg& arg) {
  if (arg.table != nullptr) return "a data packet";
  switch (arg.value.kind()) {
    case ValueKind::Empty:
      return "null";
    case ValueKind::Text:
      return "a text";
    case ValueKind::Integer:
      return "a whole number";
    case ValueKind::Float:
      return "a number";
    case ValueKind::DateTime:
      return "a date";
    case ValueKind::Boolean:
      return "a boolean";
  }
  return "a value";
}

// Checks the arguments against the signature; the message says which argument is wrong and
// what it should be. A number is accepted for a text (a table sequence travels either way) and
// null for an empty text.
std::string checkArgs(const Method& m, const std::vector<RemoteArg>& args, Args& out) {
  const std::size_t n = m.signature.size();
  if (args.size() != n)
    return fmt::format("Method '{}' takes {} argument{}, got {}", m.name, n, n == 1 ? "" : "s",
                       args.size());
  out.text.assign(n, std::string());
  for (std::size_t i = 0; i < n; ++i) {
    const RemoteArg& a = args[i];
    const char kind = m.signature[i];
    const auto wrong = [&](std::string_view expected) {
      return fmt::format("Argument {} of '{}' must be {}, got {}", i + 1, m.name, expected,
                         kindName(a));
    };
    if (kind == 'P') {
      if (a.table == nullptr) return wrong("a data packet");
      out.table = a.table;
    } else if (kind == 'B') {
      if (a.table != nullptr || a.value.kind() != ValueKind::Boolean) return wrong("a boolean");
      out.flag = a.value.asBool();
    } else {
      if (a.table != nullptr) return wrong("a text");
      switch (a.value.kind()) {
        case ValueKind::Empty:
          break;
        case ValueKind::Text:
          out.text[i] = a.value.textRef();
          break;
        case ValueKind::Integer:
        case ValueKind::Float:
          out.text[i] = a.value.asText();
          break;
        default:
          return wrong("a text");
      }
    }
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

CallResult Dispatcher::call(std::string_view method, const std::vector<RemoteArg>& args) {
  const Method* m = findMethod(method);
  if (m == nullptr) {
    CallResult r = failure(CallFailure::UnknownMethod, fmt::format("Unknown method '{}'", method));
    r.answer.unknownMethod = true;
    return r;
  }
  Args a;
  if (std::string bad = checkArgs(*m, args, a); !bad.empty())
    return failure(CallFailure::BadArguments, std::move(bad));
  Payload p;
  try {
    p = m->run(service_, a);
  } catch (const DatabaseError& e) {
    return failure(CallFailure::Database, e.what());
  } catch (const Error& e) {
    return failure(CallFailure::Service, e.what());
  } catch (const Abort&) {
    return failure(CallFailure::Service, fmt::format("The call of '{}' was abandoned", method));
  } catch (const std::exception& e) {
    return failure(CallFailure::Service,
                   fmt::format("Internal failure in '{}': {}", method, e.what()));
  }
  CallResult r;
  r.answer.hasTable = p.hasTable;
  r.answer.table = std::move(p.table);
  r.answer.value = std::move(p.value);
  for (std::size_t i = 0; i < m->signature.size(); ++i)
    if (m->signature[i] == 'R') r.answer.byref.emplace_back(std::move(a.text[i]));
  return r;
}

}  // namespace ci::server
