#include "consumer_import/checking/record_checks.hpp"

#include <cstddef>

#include "hostlib/text_routines.hpp"
#include "platform/text.hpp"

namespace ci::import {
namespace {

using hostlib::EmptyString;

}  // namespace

void runRecordChecks(const CheckedRecord& r, const RecordCheckSettings& settings,
                     RecordLookups& lookups, FindingSink& sink) {
  const auto blocking = [&](std::string_view key) { sink.found({key, true}); };
  const auto note = [&](std::string_view key) { sink.found({key, false}); };

  // A client the user informed never carries a marker, so this writes nothing in that mode.
  if (r.client == settings.emptyClientText)
    blocking("CdCliNull");
  else if (r.reason == "NAO_ENC")
    blocking("CdCliNaoEncontrado");
  else if (r.reason == "CLI_FIL")
    blocking("CliNaoAssociado");

  const bool noType = EmptyString(r.type);
  const bool noCostCentre = EmptyString(r.costCentre);
  if (EmptyString(r.consumer)) blocking("CdConsNull");
  if (EmptyString(r.name)) blocking("NmConsNull");
  if (noType) blocking("CdTipoCons");
  if (noCostCentre) blocking("CdCCusClie");

  // Types and cost centres missing from the registry are created by the import itself; the
  // log only tells the user so.
  if (!noType && !lookups.consumerTypeExists(r.type)) note("CdTipoCons1");
  // Looked up with whatever the client field holds, a loader's marker included.
  if (!noCostCentre && !lookups.costCentreExists(r.client, r.costCentre)) note("CdCCusClie1");

  if (settings.checkRegisteredBadge &&
      lookups.badgeRegistrations(r.badge, r.client, r.consumer) > 0)
    blocking("CdIdJaCad_log");

  if (!EmptyString(r.cpf) && (!hostlib::CPFOk(r.cpf) || utf8Length(r.cpf) != 11))
    note("CpfInvalido");
}

}  // namespace ci::import
