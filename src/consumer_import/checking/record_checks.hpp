#pragma once
// The checks made on one consumer row during a consistency run: the client markers the loader
// left, the required values, the consumer type and cost centre look-ups, the badge already
// registered on the server, and the CPF of the person responsible. Each finding is handed to
// the sink as soon as it is made, in the order of the checks, so that a look-up that fails
// afterwards leaves the findings made before it in the log.
#include <string_view>

namespace ci::import {

// The fields of a consumer row that the checks read.
struct CheckedRecord {
  std::string_view client;      // CDCLIENTE
  std::string_view consumer;    // CDCONSUMIDOR
  std::string_view name;        // NMCONSUMIDOR
  std::string_view type;        // CDTIPOCONS
  std::string_view costCentre;  // CDCCUSCLIE
  std::string_view badge;       // CDIDCONSUMID
  std::string_view cpf;         // NRCPFRESPCON
  std::string_view reason;      // IDMOTIVO, the loader's reason for an unusable client
};

// The look-ups the checks need; each may throw, and the failure ends the checks.
class RecordLookups {
 public:
  virtual ~RecordLookups() = default;
  virtual bool consumerTypeExists(std::string_view type) = 0;
  virtual bool costCentreExists(std::string_view client, std::string_view costCentre) = 0;
  // The number of registrations the server counts for the badge that conflict with this
  // consumer (NRREGISTROS).
  virtual double badgeRegistrations(std::string_view badge, std::string_view client,
                                    std::string_view consumer) = 0;
};

struct RecordFinding {
  std::string_view key;  // catalog key of the finding's text
  bool blocksImport;     // raises boParaImp
};

class FindingSink {
 public:
  virtual ~FindingSink() = default;
  virtual void found(const RecordFinding& finding) = 0;
};

struct RecordCheckSettings {
  // The catalog text of "VAZIO": what the loader writes as client when the line had none.
  std::string_view emptyClientText;
  // The layout's IDINACONSARQIMP is "N": the badge is checked against the registry.
  bool checkRegisteredBadge = false;
};

void runRecordChecks(const CheckedRecord& record, const RecordCheckSettings& settings,
                     RecordLookups& lookups, FindingSink& sink);

}  // namespace ci::import
