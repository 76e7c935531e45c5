// The binary form of calls and answers; its layout is written down in docs/server-rpc.md.
#include <fmt/format.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <ostream>
#include <string>

#include "platform/binary_packet.hpp"
#include "platform/rpc_codec.hpp"

namespace ci::rpc {
namespace {

// What a value is, as its first byte says.
enum Tag : std::uint8_t {
  // These numbers travel on the wire: appendValue and the packet branches write them, skipValue
  // and scalar read them back. A new kind needs a new number, and renumbering an old one makes the
  // two ends misread each other.
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kText = 3,
  kPacket = 4,
  kInteger = 5,
  kFloat = 6,
  kDate = 7,
};

// The id of a call: absent (a notification), null, a whole number or a text.
enum IdTag : std::uint8_t { kNoId = 0, kNullId = 1, kIntegerId = 2, kTextId = 3 };

constexpr std::string_view kBadRequest = "Requisição binária inválida";
constexpr std::string_view kBadAnswer = "Resposta binária inválida";

// Writes the tag byte and then the payload. Null and the two booleans are complete with the tag.
// Whole numbers, floats and dates travel as 64-bit patterns, so -1 goes out as sixty-four one bits
// and a double comes back bit for bit. Tables are not handled here: the callers write kPacket
// themselves.
void appendValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Empty:
      out.push_back(static_cast<char>(kNull));
      return;
    case ValueKind::Boolean:
      out.push_back(static_cast<char>(v.asBool() ? kTrue : kFalse));
      return;
    case ValueKind::Text:
      out.push_back(static_cast<char>(kText));
      binary::appendText(out, v.textRef());
      return;
    case ValueKind::Integer:
      out.push_back(static_cast<char>(kInteger));
      binary::appendFixed64(out, static_cast<std::uint64_t>(v.asInteger()));
      return;
    case ValueKind::Float:
      out.push_back(static_cast<char>(kFloat));
      binary::appendFixed64(out, std::bit_cast<std::uint64_t>(v.asNumber()));
      return;
    case ValueKind::DateTime:
      out.push_back(static_cast<char>(kDate));
      binary::appendFixed64(out, std::bit_cast<std::uint64_t>(v.asDateTime().serial()));
      return;
  }
}

// One argument, result or by-reference value: where it lies and what it is, nothing decoded.
struct Extent {
  // A view into the message, so it is valid while the message's buffer lives.
  std::string_view bytes;  // the tag and what follows it
  ArgKind kind = ArgKind::Null;
};

// Steps over one value, checking that its bytes are there, and leaves the reader just after it.
// The reader must run over whole from its first byte, because its offsets are used as indexes into
// whole. Whether a text is valid UTF-8 is left to scalar.
Extent skipValue(binary::ByteReader& in, std::string_view whole, std::string_view what) {
  const std::size_t start = in.offset();
  const std::size_t at = start;
  const std::uint8_t tag = in.byte(what);
  Extent e;
  switch (tag) {
    case kNull:
      e.kind = ArgKind::Null;
      break;
    case kFalse:
    case kTrue:
      e.kind = ArgKind::Boolean;
      break;
    case kText:
      in.text(what);
      e.kind = ArgKind::Text;
      break;
    case kInteger:
    case kFloat:
    case kDate:
      in.fixed64(what);
      e.kind = tag == kInteger ? ArgKind::WholeNumber
               : tag == kFloat ? ArgKind::Number
                               : ArgKind::Date;
      break;
    case kPacket: {
      // A packet has no length in front of it here, so binaryPacketExtent measures it from the
      // bytes after the tag, and the reader is then moved over that many.
      const std::string_view rest = whole.substr(in.offset());
      std::size_t n = 0;
      try {
        n = binaryPacketExtent(rest);
      } catch (const Error& err) {
        // The failure is reported at the value's tag and names the value, since the packet code
        // knows neither.
        in.failAt(at, fmt::format("{}: {}", what, err.what()));
      }
      in.bytes(n, what);
      e.kind = ArgKind::Packet;
      break;
    }
    default:
      in.failAt(at, fmt::format("{}: marca de valor {} desconhecida", what, tag));
  }
  // The tag is part of the extent: a whole number gives 9 bytes, one of tag and eight of payload.
  e.bytes = whole.substr(start, in.offset() - start);
  return e;
}

// A scalar from its extent (a packet is read by the caller).
Value scalar(std::string_view bytes) {
  // The extent must hold at least its tag, which skipValue has made sure of by reading it.
  binary::ByteReader in(bytes.substr(1));
  switch (static_cast<std::uint8_t>(bytes.front())) {
    case kFalse:
      return Value(false);
    case kTrue:
      return Value(true);
    case kText: {
      const std::string_view t = in.text("o texto");
      // The message names no position; the callers add which argument or answer it belongs to.
      if (!binary::validUtf8(t)) throw Error("um texto que não é UTF-8 válido");
      return Value(std::string(t));
    }
    case kInteger:
      return Value(static_cast<std::int64_t>(in.fixed64("o número")));
    case kFloat:
      return Value(std::bit_cast<double>(in.fixed64("o número")));
    case kDate:
      return Value(DateTime(std::bit_cast<double>(in.fixed64("a data"))));
    // Reached for kNull. A packet would also end up here as an empty value, so callers sort
    // packets out first.
    default:
      return Value();
  }
}

// Turns an id kept as JSON text into its binary form: null becomes a bare tag, "a1" with its
// quotes becomes the text a1, and 12 becomes a 64-bit number. The text must not be empty, since
// its first character picks the form.
void appendId(std::string& out, std::string_view jsonId) {
  if (jsonId == "null") {
    out.push_back(static_cast<char>(kNullId));
  } else if (jsonId.front() == '"') {
    out.push_back(static_cast<char>(kTextId));
    binary::appendText(out, parseJsonValue(jsonId).textRef());
  } else {
    std::int64_t n = 0;
    std::from_chars(jsonId.data(), jsonId.data() + jsonId.size(), n);
    out.push_back(static_cast<char>(kIntegerId));
    binary::appendFixed64(out, static_cast<std::uint64_t>(n));
  }
}

}  // namespace

// Compares the media type without its parameters, blanks around it or letter case. With no ';'
// find gives npos and the whole text is kept.
bool isBinaryContentType(std::string_view contentType) {
  std::string_view type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  if (type.size() != kBinaryContentType.size()) return false;
  // Just the incoming side is lowered, so kBinaryContentType itself has to be written in lower
  // case.
  for (std::size_t i = 0; i < type.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(type[i])) != kBinaryContentType[i]) return false;
  return true;
}

// Writes the magic, the id, the method, the argument count and then the arguments, in the order
// readBinaryRequest takes them.
void writeBinaryRequest(std::ostream& out, std::int64_t id, std::string_view method,
                        const std::vector<RemoteArg>& args) {
  std::string head(kBinaryRequestMagic);
  head.push_back(static_cast<char>(kIntegerId));
  binary::appendFixed64(head, static_cast<std::uint64_t>(id));
  binary::appendText(head, method);
  binary::appendVarint(head, args.size());
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  // One buffer serves all scalar arguments; it is cleared before each, as appendValue adds to the
  // end. Tables go straight to the stream.
  std::string value;
  for (const RemoteArg& a : args) {
    if (a.table != nullptr) {
      out.put(static_cast<char>(kPacket));
      writeBinaryPacket(*a.table, out);
    } else {
      value.clear();
      appendValue(value, a.value);
      out.write(value.data(), static_cast<std::streamsize>(value.size()));
    }
  }
}

// Checks the frame and records where each argument lies, decoding none of them; readBinaryParams
// does that later. The params are views into body, which must therefore outlive the request.
CallRequest readBinaryRequest(std::string_view body) {
  CallRequest req;
  req.body = body;
  binary::ByteReader in(body, 0, kBadRequest);
  try {
    if (in.bytes(kBinaryRequestMagic.size(), "o início") != kBinaryRequestMagic)
      in.failAt(0, fmt::format("o corpo não começa por \"{}\"", kBinaryRequestMagic));
    const std::size_t idAt = in.offset();
    switch (in.byte("o id")) {
      case kNoId:
        req.notification = true;
        break;
      case kNullId:
        break;
      case kIntegerId:
        // The id is kept as JSON text whichever form the call came in, so the number 7 becomes "7"
        // and appendId can turn it back.
        req.id = fmt::format_int(static_cast<std::int64_t>(in.fixed64("o id"))).str();
        break;
      case kTextId: {
        const std::string_view t = in.text("o id");
        if (!binary::validUtf8(t)) in.failAt(idAt, "o id não é UTF-8 válido");
        // appendJsonValue adds to the end, so what the id held before must go first. The text abc
        // is stored with its quotes, which is how appendId tells it from a number.
        req.id.clear();
        appendJsonValue(req.id, Value(std::string(t)));
        break;
      }
      default:
        in.failAt(idAt, "marca de id desconhecida");
    }
    const std::size_t methodAt = in.offset();
    const std::string_view method = in.text("o nome do método");
    if (!binary::validUtf8(method)) in.failAt(methodAt, "o nome do método não é UTF-8 válido");
    req.method = std::string(method);
    // Every argument takes at least its tag byte.
    const std::uint64_t count = in.countOfItems("o número de argumentos", 1);
    for (std::uint64_t i = 0; i < count; ++i) {
      const Extent e = skipValue(in, body, fmt::format("o argumento {}", i + 1));
      req.params.push_back(e.bytes);
      req.paramKinds.push_back(e.kind);
    }
    if (!in.atEnd()) in.fail(fmt::format("{} bytes depois do último argumento", in.left()));
  } catch (const MessageError&) {
    // Passed on as it is, since it already has its own code; the handler below would turn it into
    // a parse error.
    throw;
  } catch (const Error& e) {
    // Carries the id as far as it was read, so a fault in the arguments can still be answered to
    // the right call.
    throw MessageError(kParseError, e.what(), req.id);
  }
  return req;
}

// The second step after readBinaryRequest: decodes the recorded extents in order into values or
// owned tables. The body must still be in place, as the extents point into it.
std::vector<CallArg> readBinaryParams(const CallRequest& req, const ConsumedBytes& consumed) {
  std::vector<CallArg> out;
  out.reserve(req.params.size());
  for (std::size_t i = 0; i < req.params.size(); ++i) {
    const std::string_view bytes = req.params[i];
    CallArg arg;
    try {
      if (static_cast<std::uint8_t>(bytes.front()) == kPacket) {
        // What the packet reader is done with, as bytes of the whole body.
        ConsumedBytes inBody;
        if (consumed && !req.body.empty()) {
          // The packet begins one byte after its tag. With the tag at byte 40 of the body start is
          // 41, and when the packet reader reports 100 bytes done, consumed is told 141.
          const auto start = static_cast<std::size_t>(bytes.data() + 1 - req.body.data());
          inBody = [&consumed, start](std::size_t n) { consumed(start + n); };
        }
        arg.table = std::make_unique<Dataset>(readBinaryPacket(bytes.substr(1), {}, inBody));
      } else {
        arg.value = scalar(bytes);
      }
    } catch (const Error& e) {
      // Arguments are counted from 1 in the message, though i starts at 0.
      throw MessageError(
          kInvalidParams,
          fmt::format("O argumento {} de '{}' não é válido: {}", i + 1, req.method, e.what()),
          req.id);
    }
    out.push_back(std::move(arg));
  }
  return out;
}

// The by-reference values go before the payload, so that a table comes last and can be written
// straight to the stream. The ok and error members are not written.
void writeBinaryResult(std::ostream& out, std::string_view id, const RemoteAnswer& answer) {
  std::string head(kBinaryAnswerMagic);
  appendId(head, id);
  binary::appendVarint(head, answer.byref.size());
  for (const Value& v : answer.byref) appendValue(head, v);
  if (answer.hasTable) {
    head.push_back(static_cast<char>(kPacket));
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    writeBinaryPacket(answer.table, out);
    return;
  }
  appendValue(head, answer.value);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
}

// Reads the answer to one call and gives every Error on the way the same opening words, so the
// caller sees a single kind of failure.
RemoteAnswer readBinaryResponse(std::string_view body, std::int64_t expectedId) {
  binary::ByteReader in(body, 0, kBadAnswer);
  try {
    if (in.bytes(kBinaryAnswerMagic.size(), "o início") != kBinaryAnswerMagic)
      in.failAt(0, fmt::format("o corpo não começa por \"{}\"", kBinaryAnswerMagic));
    const std::size_t idAt = in.offset();
    const std::uint8_t idTag = in.byte("o id");
    // writeBinaryRequest sends a whole-number id, so an answer with another kind of id cannot
    // belong to the call.
    if (idTag != kIntegerId) in.failAt(idAt, "a resposta não traz o id da chamada");
    const auto id = static_cast<std::int64_t>(in.fixed64("o id"));
    if (id != expectedId)
      throw Error(fmt::format("a resposta é da chamada {}, não da chamada {}", id, expectedId));
    RemoteAnswer answer;
    const std::uint64_t byref = in.countOfItems("o número de valores por referência", 1);
    for (std::uint64_t i = 0; i < byref; ++i) {
      const Extent e = skipValue(in, body, "um valor por referência");
      // Refused before scalar, which would quietly turn a packet into an empty value.
      if (e.kind == ArgKind::Packet) in.fail("um valor por referência não é um pacote de dados");
      answer.byref.push_back(scalar(e.bytes));
    }
    const Extent payload = skipValue(in, body, "o resultado");
    // Checked before the payload is decoded, so no table is built from an answer with bytes left
    // over.
    if (!in.atEnd()) in.fail(fmt::format("{} bytes depois do resultado", in.left()));
    if (payload.kind == ArgKind::Packet) {
      answer.hasTable = true;
      // The packet reader expects the packet without its tag byte.
      answer.table = readBinaryPacket(payload.bytes.substr(1));
    } else {
      answer.value = scalar(payload.bytes);
    }
    return answer;
  } catch (const Error& e) {
    throw Error(fmt::format("Resposta ilegível do servidor de aplicação: {}", e.what()));
  }
}

}  // namespace ci::rpc
