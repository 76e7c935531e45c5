#pragma once
// getVrIdentificadorLote: the badge counts of getVrIdentificador for many consumer rows in one
// call, so that a consistency run over a large file asks the server once instead of once per
// row. The answer of each row is the one getVrIdentificador gives for the same badge, client
// and consumer: how many active consumers of another client, or another consumer of the same
// client, hold the badge, the codes taken without surrounding blanks as the import takes them;
// an empty badge counts 0.
#include "platform/database.hpp"
#include "platform/dataset.hpp"

namespace ci::server {

// `triples`: CDIDCONSUMID, CDCLIENTE, CDCONSUMIDOR (other fields ignored). Returns
// "cdsVrIdentificadorLote" with NRREGISTROS (float), one row per row of `triples`, in the
// table's default order. A missing field is an Error naming it.
Dataset badgeRegistrationCounts(Database& db, const Dataset& triples);

}  // namespace ci::server
