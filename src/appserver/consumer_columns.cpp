/*
 * Holds one fixed, ordered table of consumer columns and answers lookups against it. A column's
 * position in the table is the index that consumerColumnIndex returns, and the same position
 * selects it in the span from consumerColumns. The two name lookups differ: the index needs the
 * exact spelling, while isImportableField ignores ASCII case and accepts one name the table lacks.
 */
#include "appserver/consumer_columns.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/text.hpp"

namespace ci::server {

namespace {

using K = ColumnKind;

// The order matters, since indexes are positions here: inserting a row shifts those after it. The
// size must follow the number of rows: one too large leaves value-initialized entries at the end,
// one too small does not compile.
constexpr std::array<ConsumerColumn, 55> kColumns{{
    {"CDCLIENTE", K::Text, 21},
    {"CDCONSUMIDOR", K::Text, 21},
    {"NMCONSUMIDOR", K::Text, 50},
    {"VRLIMDEBCONS", K::Amount, 0, 2},
    {"CDPAIS", K::Text, 4},
    {"SGESTADO", K::Text, 2},
    {"CDMUNICIPIO", K::Text, 4},
    {"CDTIPOCONS", K::Text, 2},
    {"CDCCUSCLIE", K::Text, 10},
    {"VRAVIDEBCONS", K::Amount, 0, 2},
    {"CDIDCONSUMID", K::Text, 21},
    {"CDEXCONSUMID", K::Text, 21},
    {"DSENDECONS", K::Text, 50},
    {"NMBAIRCONS", K::Text, 30},
    {"NRCEPCONS", K::Text, 15},
    {"NRTELECONS", K::Text, 25},
    {"NRRAMAL1CONS", K::Text, 4},
    {"NRTELE2CONS", K::Text, 25},
    {"NRRAMAL2CONS", K::Text, 4},
    {"NRFAXCONS", K::Text, 25},
    {"DSEMAILCONS", K::Text, 50},
    {"VRMESUBCONS", K::Amount, 0, 2},
    {"VRPESUBCONS", K::Amount, 0, 4},
    {"IDVERSALDCON", K::Text, 1},
    {"VRDIASUBCONS", K::Amount, 0, 2},
    {"VRMAXCONSMENSAL", K::Amount, 0, 2},
    {"CDVENDEDOR", K::Text, 4},
    {"NRACESSOSITE", K::Amount, 0, 0},
    {"CDSENHASITE", K::Password},
    {"VRMAXCREDCONS", K::Amount, 0, 2},
    {"VRAVICREDCONS", K::Amount, 0, 2},
    {"VRLIMCREDCONS", K::Amount, 0, 2},
    {"VRMAXDEBCONS", K::Amount, 0, 2},
    {"DTNASCCONS", K::Date},
    {"NMLOGINCONS", K::Text, 200},
    {"NMRESPCONS", K::Text, 50},
    {"NRCPFRESPCON", K::Cpf, 11},
    {"CDSENHACONS", K::Password},
    {"NRRGCONSUMID", K::Text, 20},
    {"IDTPVENDACONS", K::Text, 1},
    {"NRENDECONS", K::Text, 5},
    {"NRCELULARCONS", K::Text, 25},
    {"DSCOMPLENDECONS", K::Text, 100},
    {"IDIMPCPFCUPOM", K::Text, 1},
    {"IDPERCONSPRODEX", K::Text, 1},
    {"IDCADCONFLIBCON", K::Text, 1},
    {"DSREFERENDECONS", K::Text, 2000},
    {"IDTPSELMANHA", K::Text, 1},
    {"IDTPSELTARDE", K::Text, 1},
    {"IDTPSEALMOCO", K::Text, 1},
    {"VRSUBSBASICO", K::Amount, 0, 2},
    {"IDBLOQSALDFS", K::Text, 1},
    {"CDFAMILISALDIMP", K::Text, 3},
    {"VRSALDOCREDIMP", K::Amount, 0, 2},
    {"CDBAIRRO", K::Text, 10},
}};

}  // namespace

// The span views static storage, so it stays valid and callers own nothing.
std::span<const ConsumerColumn> consumerColumns() { return kColumns; }

// "CDPAIS" gives 4, but "cdpais" gives -1, so check for a negative result before indexing.
int consumerColumnIndex(std::string_view name) {
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (kColumns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

bool isImportableField(std::string_view name) {
  // This name has no row in kColumns, so a field accepted here can still get -1 from
  // consumerColumnIndex.
  if (equalsAsciiNoCase(name, "NMCCUSCLIE")) return true;
  return std::any_of(kColumns.begin(), kColumns.end(),
                     [&](const ConsumerColumn& c) { return equalsAsciiNoCase(c.name, name); });
}

}  // namespace ci::server
