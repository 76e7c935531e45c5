#include "consumer_import/confirm/import_outcome.hpp"

#include <fmt/format.h>

#include <random>

namespace ci::import {

std::string outcomeLine(const ImportOutcome& o) {
  return fmt::format(
      "Importação {}: {} incluídos, {} alterados, {} inativados, {} ignorados, {} ajustes de "
      "saldo pendentes.",
      o.number, o.inserted, o.updated, o.inactivated, o.skipped, o.adjustments);
}

std::string importAccountLine(std::uint64_t loaded, const ImportOutcome& o) {
  return fmt::format("carregadas {} = incluídas {} + alteradas {} + inalteradas {} + ignoradas {}",
                     loaded, o.inserted, o.updated, o.unchanged, o.skipped);
}

namespace {
std::int64_t countIn(const Dataset& t, std::string_view field) {
  const int f = t.findField(field);
  return f < 0 || t.isEmpty() ? 0 : t.value(f).asInteger();
}
}  // namespace

ImportOutcome outcomeFromPacket(const Dataset& packet, std::string key) {
  ImportOutcome o;
  o.key = std::move(key);
  if (!packet.active() || packet.isEmpty()) return o;
  Dataset& t = const_cast<Dataset&>(packet);
  t.first();
  o.number = countIn(t, "NRIMPORTACAO");
  o.inserted = countIn(t, "NRINSERIDOS");
  o.updated = countIn(t, "NRATUALIZADOS");
  o.unchanged = countIn(t, "NRINALTERADOS");
  o.inactivated = countIn(t, "NRINATIVADOS");
  o.skipped = countIn(t, "NRIGNORADOS");
  o.adjustments = countIn(t, "NRAJUSTES");
  return o;
}

ImportStatus statusFromPacket(const Dataset& packet, const std::string& key) {
  ImportStatus s;
  if (!packet.active() || packet.isEmpty()) return s;
  Dataset& t = const_cast<Dataset&>(packet);
  t.first();
  const std::string state = t.findField("IDSITUACAO") < 0 ? "" : t.text("IDSITUACAO");
  if (state == "EM_ANDAMENTO") {
    s.state = ImportState::Running;
  } else if (state == "CONCLUIDA") {
    s.state = ImportState::Committed;
    s.outcome = outcomeFromPacket(packet, key);
  } else if (state == "DESFEITA") {
    s.state = ImportState::RolledBack;
    s.error = t.findField("DSERRO") < 0 ? "" : t.text("DSERRO");
  }
  return s;
}

std::string newImportKey() {
  // random_device reads the system's entropy source; two halves of 64 bits make the key.
  std::random_device rd;
  std::uniform_int_distribution<std::uint64_t> bits;
  return fmt::format("{:016x}{:016x}", bits(rd), bits(rd));
}

}  // namespace ci::import
