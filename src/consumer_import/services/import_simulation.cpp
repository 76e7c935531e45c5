#include "consumer_import/services/import_simulation.hpp"

#include <fmt/format.h>

#include "platform/error.hpp"

namespace ci::import {

namespace {

constexpr std::size_t kNamedInactivations = 10;

// Field positions found once per answer instead of once per row. A negative position marks an
// absent field, which textAt reads as empty text and numberAt as 0, so only the record kind is
// required.
struct AnswerFields {
  explicit AnswerFields(const Dataset& t)
      : kind(t.findField("TPREGISTRO")),
        line(t.findField("NRLINHA")),
        client(t.findField("CDCLIENTE")),
        consumer(t.findField("CDCONSUMIDOR")),
        name(t.findField("NMCONSUMIDOR")),
        action(t.findField("DSACAO")),
        field(t.findField("NMCAMPO")),
        before(t.findField("DSVALORANT")),
        after(t.findField("DSVALORNOVO")),
        message(t.findField("DSMENSAGEM")),
        quantity(t.findField("NRQUANTIDADE")) {
    // Without the kind every row would be passed over, and a wrong packet would look like a
    // simulation that found nothing.
    if (kind < 0) throw Error("A resposta do servidor não é uma simulação da importação.");
  }
  int kind, line, client, consumer, name, action, field, before, after, message, quantity;
};

std::string textAt(const Dataset& t, RowId r, int field) {
  return field < 0 ? std::string() : t.valueAt(r, field).asText();
}

std::int64_t numberAt(const Dataset& t, RowId r, int field) {
  if (field < 0) return 0;
  const Value v = t.valueAt(r, field);
  // The cast drops any fraction, so 2.7 becomes 2.
  return v.isEmpty() ? 0 : static_cast<std::int64_t>(v.asNumber());
}

}  // namespace

// A count that the server did not send reads as 0, the same as one sent as 0.
std::int64_t ImportSimulation::count(std::string_view name) const {
  const auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

ImportSimulation readImportSimulation(const Dataset& answer) {
  const AnswerFields f(answer);
  ImportSimulation s;
  // Set before any row is read, so a packet with no rows still counts as a simulation that ran.
  s.verdict.ran = true;
  for (RowId r : answer.rowsInDefaultOrder()) {
    const std::string kind = textAt(answer, r, f.kind);
    if (kind == "T") {
      // The count's name comes from NMCAMPO, the field that C records use for the changed field. A
      // name that comes twice keeps its last quantity.
      s.counts[textAt(answer, r, f.field)] = numberAt(answer, r, f.quantity);
    } else if (kind == "E") {
      s.verdict.findings.push_back({numberAt(answer, r, f.line),
                                    textAt(answer, r, f.consumer),
                                    textAt(answer, r, f.message),
                                    {}});
    } else if (kind == "I") {
      s.inactivated.push_back(
          {textAt(answer, r, f.client), textAt(answer, r, f.consumer), textAt(answer, r, f.name)});
    }
  }
  // Has to follow the loop, since the text is built from the counts collected there.
  s.verdict.counts = simulationCountsText(s);
  return s;
}

std::string simulationCountsText(const ImportSimulation& s) {
  return fmt::format(
      "Simulação no servidor: {} a incluir, {} a alterar, {} sem alteração, {} a inativar, {} "
      "ignorados;\n{} tipo(s) e {} centro(s) de custo a criar, {} ajuste(s) de saldo.",
      s.count("NRINSERIDOS"), s.count("NRATUALIZADOS"), s.count("NRINALTERADOS"),
      s.count("NRINATIVADOS"), s.count("NRIGNORADOS"), s.count("NRTIPOSCRIADOS"),
      s.count("NRCCUSTOSCRIADOS"), s.count("NRAJUSTES"));
}

std::vector<SimulatedChange> simulatedChanges(const Dataset& answer) {
  const AnswerFields f(answer);
  std::vector<SimulatedChange> out;
  for (RowId r : answer.rowsInDefaultOrder()) {
    const std::string kind = textAt(answer, r, f.kind);
    // A fresh entry for each row, so what a kind does not fill stays empty: only C records set
    // field, before and after.
    SimulatedChange c;
    if (kind == "L") {
      c.action = textAt(answer, r, f.action);
      if (c.action != "incluir" && c.action != "alterar") continue;
    } else if (kind == "C") {
      // Each changed field is an entry of its own, so an updated row with two C records gives
      // three entries: its L record and the two fields.
      c.action = "alterar";
      c.field = textAt(answer, r, f.field);
      c.before = textAt(answer, r, f.before);
      c.after = textAt(answer, r, f.after);
    } else if (kind == "I") {
      c.action = "inativar";
    } else {
      continue;
    }
    c.line = numberAt(answer, r, f.line);
    c.client = textAt(answer, r, f.client);
    c.consumer = textAt(answer, r, f.consumer);
    c.name = textAt(answer, r, f.name);
    out.push_back(std::move(c));
  }
  return out;
}

std::string inactivationNotice(const ImportSimulation& s) {
  const std::size_t n = s.inactivated.size();
  if (n == 0) return "Nenhum consumidor cadastrado será inativado por esta importação.";
  std::string text =
      n == 1 ? std::string("1 consumidor cadastrado será inativado por esta importação:")
             : fmt::format("{} consumidores cadastrados serão inativados por esta importação:", n);
  // With 12 consumers this names the first ten and the closing line says 2 more; with exactly ten
  // there is no closing line.
  for (std::size_t k = 0; k < n && k < kNamedInactivations; ++k) {
    const SimulatedConsumer& c = s.inactivated[k];
    text += fmt::format("\n{} (cliente {}, consumidor {})", c.name, c.client, c.consumer);
  }
  if (n > kNamedInactivations) text += fmt::format("\n... e mais {}.", n - kNamedInactivations);
  return text;
}

}  // namespace ci::import
