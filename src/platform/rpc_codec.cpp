/*
 * Writes and reads JSON-RPC 2.0 calls and answers as text. Reading goes in two steps: Scanner
 * checks the grammar and cuts the message into views, which members() and elements() list, and
 * then single values are built through nlohmann::json and tables through readPacket. For a call
 * the steps are separate, readRequest first and readParams after it, so the method and the
 * argument kinds are known before anything large is decoded. The views point into the caller's
 * body, which must outlive the CallRequest. The writers gather the small parts in a string and
 * hand tables directly to the stream.
 */
#include "platform/rpc_codec.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/packet.hpp"

namespace ci::rpc {
namespace {

using Json = nlohmann::json;

// Bytes that stand for themselves inside a JSON string (not a quote, backslash or control).
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  // Bytes from 0x80 up count as plain, so UTF-8 sequences pass through without being checked here;
  // decoding the string checks them.
  for (int c = 0x20; c < 256; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Finds the extent of JSON values without building them, checking the grammar on the way, so
// that a malformed message is refused with the byte where it goes wrong. Nesting is followed
// with an explicit stack: a deeply nested message cannot exhaust the thread's stack.
class Scanner {
 public:
  // base is where text begins in the whole message, so a scan of an inner part still reports
  // whole-message positions: base 40 and position 3 give byte 43.
  explicit Scanner(std::string_view text, std::size_t base = 0) : s_(text), base_(base) {}

  void skipBlanks() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  // Blanks at the end are skipped first, so a final newline does not count as extra text.
  bool atEnd() {
    skipBlanks();
    return pos_ >= s_.size();
  }
  // Returns the next character that is not a blank without stepping over it. The end of the text
  // is an error, so callers need no bounds check of their own.
  char peek() {
    skipBlanks();
    if (pos_ >= s_.size()) fail("fim inesperado da mensagem");
    return s_[pos_];
  }
  void expect(char c) {
    if (peek() != c) fail(fmt::format("esperava '{}'", c));
    ++pos_;
  }
  // Gives false for a different character, but fails at the end of the text, because peek does.
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  std::size_t offset() const { return base_ + pos_; }

  // The text of one string token, quotes included.
  std::string_view string() {
    skipBlanks();
    const std::size_t begin = pos_;
    if (pos_ >= s_.size() || s_[pos_] != '"') fail("esperava um texto");
    ++pos_;
    for (;;) {
      // Most of a packet is string content: step over the plain bytes in one tight loop.
      while (pos_ < s_.size() && kPlainStringByte[static_cast<unsigned char>(s_[pos_])]) ++pos_;
      if (pos_ >= s_.size()) fail("texto sem as aspas do fim");
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') break;
      if (c < 0x20) fail("caractere de controle dentro de um texto");
      if (c == '\\') {
        // Moves on to the character after the backslash, so that an escaped quote is not taken for
        // the end of the string.
        if (++pos_ >= s_.size()) fail("texto sem as aspas do fim");
        const char e = s_[pos_];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (++pos_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[pos_])))
              fail("escape \\u inválido num texto");
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          fail("escape inválido num texto");
        }
      }
      ++pos_;
    }
    ++pos_;
    return s_.substr(begin, pos_ - begin);
  }

  // The text of one value of any kind.
  std::string_view value() {
    // Walks one value with a stack of open containers. For {"a":[1,2]} the '{' is pushed and the
    // key read, '[' is pushed, 1 is complete and the comma leads back for 2, then ']' and '}' each
    // pop one level, and the empty stack ends the walk.
    skipBlanks();
    const std::size_t begin = pos_;
    std::vector<char> open;  // '{' or '[' of each enclosing container
    for (;;) {
      // A value starts here.
      const char c = peek();
      bool closed = true;  // the value just read is complete
      if (c == '{') {
        ++pos_;
        if (!take('}')) {
          open.push_back('{');
          // The name and its colon are read together with the brace or comma before them, so the
          // outer loop starts at a value each time. It also makes {"a":1,} fail, as a name must
          // follow the comma.
          string();
          expect(':');
          closed = false;
        }
      } else if (c == '[') {
        ++pos_;
        // An empty list is complete at once and never gets on the stack.
        if (!take(']')) {
          open.push_back('[');
          closed = false;
        }
      } else if (c == '"') {
        string();
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        number();
      } else if (!literal("true") && !literal("false") && !literal("null")) {
        fail("caractere inesperado");
      }
      if (!closed) continue;
      // After a complete value: close containers until one expects another element.
      for (;;) {
        // The value ends here without a look at what follows; whether more text is allowed is for
        // the caller to check.
        if (open.empty()) return s_.substr(begin, pos_ - begin);
        const char d = peek();
        ++pos_;
        if (open.back() == '{') {
          if (d == ',') {
            string();
            expect(':');
            break;
          }
          // d has already been stepped over, so the error points one byte back, at d itself.
          if (d != '}') fail("esperava ',' ou '}'", pos_ - 1);
        } else {
          if (d == ',') break;
          if (d != ']') fail("esperava ',' ou ']'", pos_ - 1);
        }
        // The container just closed is a complete value in its turn, so the loop goes round again
        // for the one around it.
        open.pop_back();
      }
    }
  }

  [[noreturn]] void fail(std::string_view what) { fail(what, pos_); }
  [[noreturn]] void fail(std::string_view what, std::size_t at) {
    throw MessageError(kParseError, fmt::format("JSON inválido no byte {}: {}", base_ + at, what));
  }

 private:
  // Compares just the word's own length: in truex it takes true and leaves the x to be refused by
  // whatever reads next.
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Requires at least one digit, which is what refuses "-", "1." and "1e".
  void digits() {
    if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') fail("número inválido");
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
  }
  void number() {
    if (s_[pos_] == '-') ++pos_;
    // JSON allows no digits after a leading zero: of 012 the 0 is taken, and the 1 is then refused
    // as an unexpected character.
    if (pos_ < s_.size() && s_[pos_] == '0')
      ++pos_;
    else
      digits();
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      digits();
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      digits();
    }
  }

  std::string_view s_;
  std::size_t base_;
  std::size_t pos_ = 0;
};

// Takes a token with its quotes, as Scanner::string() returns it, and resolves the escapes.
std::string decodeString(std::string_view token) {
  try {
    return Json::parse(token).get<std::string>();
  } catch (const Json::exception& e) {
    throw MessageError(kParseError, fmt::format("Texto JSON inválido: {}", e.what()));
  }
}

Value fromJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return Value();
    case Json::value_t::boolean:
      return Value(j.get<bool>());
    case Json::value_t::string:
      return Value(j.get<std::string>());
    case Json::value_t::number_integer:
      return Value(j.get<std::int64_t>());
    // The parser gives whole numbers without a minus sign this type, so a plain 5 comes through
    // here and must still end up an integer.
    case Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(static_cast<std::int64_t>(u));
      // Above 9223372036854775807 the value no longer fits in int64_t and is kept as a double,
      // with some loss of precision.
      return Value(static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return Value(j.get<double>());
    default:
      throw MessageError(kInvalidParams, "uma lista ou um objeto onde cabe um só valor");
  }
}

// The members of one object, as (name, value text) in their order.
struct Member {
  // Stored decoded, so a name written with escapes still matches; json stays a view of the raw
  // text.
  std::string name;
  std::string_view json;
};

// Reads a whole object and keeps repeated names as they come. A member's value is checked for
// grammar but not decoded, so a large packet costs one scan here.
std::vector<Member> members(Scanner& sc) {
  std::vector<Member> out;
  sc.expect('{');
  if (sc.take('}')) return out;
  do {
    std::string name = decodeString(sc.string());
    sc.expect(':');
    out.push_back({std::move(name), sc.value()});
  } while (sc.take(','));
  sc.expect('}');
  return out;
}

// The elements of one array, as value texts.
std::vector<std::string_view> elements(Scanner& sc) {
  // Each view runs from the first to the last character of its element, without the blanks around
  // it.
  std::vector<std::string_view> out;
  sc.expect('[');
  if (sc.take(']')) return out;
  do out.push_back(sc.value());
  while (sc.take(','));
  sc.expect(']');
  return out;
}

// The first match wins. The pointer is good while the vector is alive and unchanged.
const Member* find(const std::vector<Member>& ms, std::string_view name) {
  for (const auto& m : ms)
    if (m.name == name) return &m;
  return nullptr;
}

// part must be a view into whole, as the result is the distance between their pointers.
std::size_t offsetIn(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// The kind of a value the scanner has checked, from its text.
ArgKind kindOfJson(std::string_view json) {
  // The first character settles the kind because the scanner has already checked the rest; json
  // must not be empty.
  switch (json.front()) {
    case '{':
      return ArgKind::Packet;
    case '[':
      return ArgKind::Array;
    case '"':
      return ArgKind::Text;
    case 't':
    case 'f':
      return ArgKind::Boolean;
    case 'n':
      return ArgKind::Null;
    default:
      // Goes by how the number is written: 12 is whole, while 12.0 and 1e3 are not. Size is not
      // looked at, so a number too long for 64 bits is still called whole.
      return json.find_first_of(".eE") == std::string_view::npos ? ArgKind::WholeNumber
                                                                 : ArgKind::Number;
  }
}

// A request id is echoed in the answer as it came, so it must be something every JSON reader
// takes back: a string, null, or an integer that fits in 64 bits (a number such as 1e400 would
// come back as a text no reader accepts).
bool isAcceptableId(std::string_view json) {
  switch (kindOfJson(json)) {
    case ArgKind::Text:
    case ArgKind::Null:
      return true;
    case ArgKind::WholeNumber: {
      std::int64_t v = 0;
      const auto [end, ec] = std::from_chars(json.data(), json.data() + json.size(), v);
      // 9223372036854775808 fails on ec, being one too large; the test on end makes sure the whole
      // text was used.
      return ec == std::errc() && end == json.data() + json.size();
    }
    default:
      return false;
  }
}

}  // namespace

std::string_view kindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::Null:
      return "null";
    case ArgKind::Boolean:
      return "um booleano";
    case ArgKind::WholeNumber:
      return "um número inteiro";
    case ArgKind::Number:
      return "um número";
    case ArgKind::Text:
      return "um texto";
    case ArgKind::Date:
      return "uma data";
    case ArgKind::Packet:
      return "um pacote de dados";
    case ArgKind::Array:
      return "uma lista";
  }
  return "um valor";
}

// Gives an argument still to be sent the same kind names as a received one. A table goes first,
// since the value beside it is then just an empty default.
ArgKind kindOf(const RemoteArg& arg) {
  if (arg.table != nullptr) return ArgKind::Packet;
  switch (arg.value.kind()) {
    case ValueKind::Empty:
      return ArgKind::Null;
    case ValueKind::Text:
      return ArgKind::Text;
    case ValueKind::Integer:
      return ArgKind::WholeNumber;
    case ValueKind::Float:
      return ArgKind::Number;
    case ValueKind::DateTime:
      return ArgKind::Date;
    case ValueKind::Boolean:
      return ArgKind::Boolean;
  }
  return ArgKind::Null;
}

void appendJsonValue(std::string& out, const Value& value) {
  switch (value.kind()) {
    case ValueKind::Empty:
      out += "null";
      break;
    case ValueKind::Text:
      // With the default handler dump throws on invalid UTF-8; replace puts U+FFFD in place of the
      // bad bytes, so the message can still be written.
      out += Json(value.textRef()).dump(-1, ' ', false, Json::error_handler_t::replace);
      break;
    case ValueKind::Integer:
      out += fmt::format_int(value.asInteger()).str();
      break;
    case ValueKind::Float: {
      const double d = value.asNumber();
      // JSON has no way to write infinity or NaN, so they go out as null. A whole double keeps its
      // fraction, 3.0 as "3.0", and is read back as a float.
      out += std::isfinite(d) ? Json(d).dump() : "null";
      break;
    }
    // JSON has no date type, so the other end receives an ISO text and parseJsonValue gives it
    // back as text. The binary form keeps dates as dates.
    case ValueKind::DateTime:
      out += '"';
      out += value.asDateTime().toIso();
      out += '"';
      break;
    case ValueKind::Boolean:
      out += value.asBool() ? "true" : "false";
      break;
  }
}

// Accepts one scalar. Bad JSON is reported as a parse error, while a well-formed list or object is
// refused by fromJson as an invalid parameter.
Value parseJsonValue(std::string_view json) {
  try {
    return fromJson(Json::parse(json));
  } catch (const Json::exception& e) {
    throw MessageError(kParseError, fmt::format("Valor JSON inválido: {}", e.what()));
  }
}

void writeRequest(std::ostream& out, std::int64_t id, std::string_view method,
                  const std::vector<RemoteArg>& args) {
  std::string head = R"({"jsonrpc":"2.0","id":)";
  head += fmt::format_int(id).str();
  head += R"(,"method":)";
  appendJsonValue(head, Value(method));
  head += R"(,"params":[)";
  // What has been gathered must be written out before the arguments, since tables go to the stream
  // and not into head.
  out << head;
  std::string scalar;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out << ',';
    if (args[i].table != nullptr) {
      writePacket(*args[i].table, out);
    } else {
      scalar.clear();
      appendJsonValue(scalar, args[i].value);
      out << scalar;
    }
  }
  out << "]}";
}

// Turns an answer's text into a RemoteAnswer. An error reported by the server is returned with ok
// false; an unreadable answer, or one to another call, is thrown.
RemoteAnswer readResponse(std::string_view body, std::int64_t expectedId) {
  try {
    Scanner sc(body);
    if (sc.atEnd()) throw Error("a resposta está vazia");
    if (sc.peek() != '{') throw Error("a resposta não é um objeto JSON");
    const auto ms = members(sc);
    if (!sc.atEnd()) sc.fail("texto a mais depois da resposta");

    const Member* error = find(ms, "error");
    const Member* result = find(ms, "result");
    // A missing or null id is accepted together with an error, since a server that could not read
    // the request has no id to send back. A result must carry the id of this call.
    if (const Member* id = find(ms, "id"); id != nullptr && id->json != "null") {
      const Value got = parseJsonValue(id->json);
      if (got.kind() != ValueKind::Integer || got.asInteger() != expectedId)
        throw Error(
            fmt::format("a resposta é da chamada {}, não da chamada {}", id->json, expectedId));
    } else if (error == nullptr) {
      throw Error("a resposta não traz o id da chamada");
    }

    RemoteAnswer answer;
    if (error != nullptr) {
      const Json e = Json::parse(error->json);
      answer.ok = false;
      // The type checks come before the reads because error may be any JSON value, and contains or
      // get on an unsuitable one would not give a usable code.
      answer.unknownMethod = e.is_object() && e.contains("code") && e["code"].is_number_integer() &&
                             e["code"].get<int>() == kMethodNotFound;
      if (e.is_object() && e.contains("message") && e["message"].is_string())
        answer.error = e["message"].get<std::string>();
      else
        answer.error = "O servidor de aplicação informou uma falha sem mensagem";
      return answer;
    }
    if (result == nullptr) throw Error("a resposta não traz nem result nem error");

    // The second scan starts inside the body, so its base keeps error positions counted from the
    // body's first byte.
    Scanner rs(result->json, offsetIn(body, result->json));
    if (rs.peek() != '{') throw Error("o result não é um objeto");
    const auto parts = members(rs);
    if (const Member* payload = find(parts, "payload")) {
      // An object is a table and anything else has to be a scalar. Without a payload member the
      // answer's value stays empty.
      if (!payload->json.empty() && payload->json.front() == '{') {
        answer.hasTable = true;
        answer.table = readPacket(payload->json);
      } else {
        answer.value = parseJsonValue(payload->json);
      }
    }
    if (const Member* byref = find(parts, "byref")) {
      Scanner bs(byref->json, offsetIn(body, byref->json));
      if (bs.peek() != '[') throw Error("byref não é uma lista");
      for (std::string_view v : elements(bs)) answer.byref.push_back(parseJsonValue(v));
    }
    return answer;
  } catch (const Json::exception& e) {
    // Catches what nlohmann throws when the error member is parsed directly above, without
    // parseJsonValue around it.
    throw Error(fmt::format("Resposta ilegível do servidor de aplicação: {}", e.what()));
  } catch (const Error& e) {
    throw Error(fmt::format("Resposta ilegível do servidor de aplicação: {}", e.what()));
  }
}

// Checks a call's envelope and leaves the arguments as raw text. The id is read before version,
// method and params, so that errors about those can carry it back to the caller.
CallRequest readRequest(std::string_view body) {
  Scanner sc(body);
  if (sc.atEnd()) throw MessageError(kInvalidRequest, "A requisição está vazia");
  const char first = sc.peek();
  if (first == '[')
    throw MessageError(kInvalidRequest,
                       "Requisições em lote não são aceitas: envie uma chamada por requisição");
  if (first != '{') {
    sc.value();  // a malformed text is a parse error before it is a wrong request
    throw MessageError(kInvalidRequest, "A requisição deve ser um objeto JSON");
  }
  const auto ms = members(sc);
  if (!sc.atEnd()) sc.fail("texto a mais depois da requisição");
  // find() would quietly take the first of two equal names, so repeats are refused before any
  // member is looked up.
  for (std::size_t i = 0; i < ms.size(); ++i)
    for (std::size_t k = i + 1; k < ms.size(); ++k)
      if (ms[i].name == ms[k].name)
        throw MessageError(
            kInvalidRequest,
            fmt::format("O membro \"{}\" aparece duas vezes na requisição", ms[i].name));

  CallRequest req;
  req.body = body;
  if (const Member* id = find(ms, "id")) {
    if (!isAcceptableId(id->json))
      throw MessageError(
          kInvalidRequest,
          fmt::format("O id da requisição deve ser um texto, um número inteiro ou null, não {}",
                      id->json.substr(0, 40)));
    // Kept as raw JSON, quotes included, so writeResult can put it in the answer unchanged.
    req.id = std::string(id->json);
  } else {
    // Set when the id is absent; an id of null is still an ordinary call.
    req.notification = true;
  }

  const Member* version = find(ms, "jsonrpc");
  if (version == nullptr)
    throw MessageError(kInvalidRequest, R"(A requisição não traz "jsonrpc": "2.0")", req.id);
  // The first character is tested before decoding, so the number 2.0 gets this message and not one
  // about a bad string.
  if (version->json.front() != '"' || decodeString(version->json) != "2.0")
    throw MessageError(kInvalidRequest,
                       fmt::format(R"(Versão de JSON-RPC não suportada {}: esperava "2.0")",
                                   version->json.substr(0, 40)),
                       req.id);

  const Member* method = find(ms, "method");
  if (method == nullptr)
    throw MessageError(kInvalidRequest, "A requisição não diz o método", req.id);
  if (method->json.front() != '"')
    throw MessageError(kInvalidRequest, "O nome do método deve ser um texto", req.id);
  req.method = decodeString(method->json);

  // params may be left out, and the call then has no arguments.
  if (const Member* params = find(ms, "params")) {
    const char c = params->json.front();
    if (c == '{')
      throw MessageError(kInvalidParams,
                         "Parâmetros nomeados não são aceitos: params deve ser uma lista", req.id);
    if (c != '[') throw MessageError(kInvalidRequest, "params deve ser uma lista", req.id);
    Scanner ps(params->json, offsetIn(body, params->json));
    req.params = elements(ps);
    req.paramKinds.reserve(req.params.size());
    // paramKinds runs parallel to params: the same index speaks of the same argument.
    for (std::string_view p : req.params) req.paramKinds.push_back(kindOfJson(p));
  }
  return req;
}

// The second step after readRequest: builds the arguments from their raw texts, in order. consumed
// may be empty; otherwise it hears how far into the body the packet reader has finished.
std::vector<CallArg> readParams(const CallRequest& req, const ConsumedBytes& consumed) {
  std::vector<CallArg> out;
  out.reserve(req.params.size());
  for (std::size_t i = 0; i < req.params.size(); ++i) {
    const std::string_view json = req.params[i];
    CallArg arg;
    if (json.front() == '{') {
      try {
        // What the packet reader is done with, as bytes of the whole body.
        ConsumedBytes inBody;
        if (consumed && !req.body.empty()) {
          // The packet reader counts from the start of its own packet. For one beginning at byte
          // 200 of the body, 50 bytes done are reported as 250.
          const std::size_t start = offsetIn(req.body, json);
          inBody = [&consumed, start](std::size_t n) { consumed(start + n); };
        }
        arg.table = std::make_unique<Dataset>(readPacket(json, {}, inBody));
      } catch (const Error& e) {
        throw MessageError(kInvalidParams,
                           fmt::format("O argumento {} de '{}' não é um pacote de dados válido: {}",
                                       i + 1, req.method, e.what()),
                           req.id);
      }
    } else if (json.front() == '[') {
      throw MessageError(
          kInvalidParams,
          fmt::format("O argumento {} de '{}' é uma lista: um argumento é um valor ou "
                      "um pacote de dados",
                      i + 1, req.method),
          req.id);
    } else {
      arg.value = parseJsonValue(json);
    }
    out.push_back(std::move(arg));
  }
  return out;
}

// id goes in as it stands, so it must already be JSON text, as readRequest stores it. The
// by-reference values come first and the payload last.
void writeResult(std::ostream& out, std::string_view id, const RemoteAnswer& answer) {
  std::string head = R"({"jsonrpc":"2.0","id":)";
  head += id;
  head += R"(,"result":{"byref":[)";
  for (std::size_t i = 0; i < answer.byref.size(); ++i) {
    if (i > 0) head += ',';
    appendJsonValue(head, answer.byref[i]);
  }
  head += R"(],"payload":)";
  out << head;
  if (answer.hasTable) {
    writePacket(answer.table, out);
  } else {
    std::string v;
    appendJsonValue(v, answer.value);
    out << v;
  }
  // Closes the result object and then the message.
  out << "}}";
}

// Here too id is inserted raw, for example 7, "a1" with its quotes, or null. The message goes
// through appendJsonValue, so quotes and line breaks in it are escaped.
std::string errorResponse(std::string_view id, int code, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out += id;
  out += R"(,"error":{"code":)";
  out += fmt::format_int(code).str();
  out += R"(,"message":)";
  appendJsonValue(out, Value(message));
  out += "}}";
  return out;
}

}  // namespace ci::rpc
