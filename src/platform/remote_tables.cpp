/*
 * Builds the column lists of the remote answers' tables, each function returning a fresh vector by
 * value, so a caller may change its copy without touching the others.
 */
#include "platform/remote_tables.hpp"

namespace ci::remote_tables {

// Three fields carry a title and a display width for the grid; the others are hidden and serve the
// code alone. The second argument is the data size, shown() the width: CDLAYOUTIMP holds 10 but
// shows 12.
std::vector<FieldDef> layoutHeaderFields() {
  return {
      FieldDef::text("CDLAYOUTIMP", 10).titled("Código").shown(12),
      FieldDef::text("NMLAYOUTIMP", 50).titled("Nome").shown(35),
      FieldDef::text("IDSEPARCAMPO", 1).hidden(),
      FieldDef::text("IDCARACDELIM", 1).hidden(),
      FieldDef::text("IDINACONSARQIMP", 1).hidden(),
      FieldDef::text("CDFILIAL", 4).titled("Filial").shown(6),
      FieldDef::text("IDPARALISAIMPARQ", 1).hidden(),
      FieldDef::text("IDREMOVEZEROESQ", 1).hidden(),
      FieldDef::text("IDCODIFARQ", 10).hidden(),
  };
}

// CDLAYOUTIMP is 20 wide here and 10 in layoutColumnFields, so sizes can't be copied between
// lists.
std::vector<FieldDef> layoutFileFields() {
  return {FieldDef::text("NMARQLAYIMP", 250), FieldDef::text("CDLAYOUTIMP", 20),
          FieldDef::text("NRSEQTABELAY", 20)};
}

// Sequence numbers are text, so "10" sorts before "9" unless converted first.
std::vector<FieldDef> layoutColumnFields() {
  return {
      FieldDef::text("CDLAYOUTIMP", 10),         FieldDef::text("NRSEQTABELAY", 10),
      FieldDef::text("IDFUNARQLAY", 3),          FieldDef::text("NRSEQCOLULAY", 10),
      FieldDef::number("NRPOSICOLLAY").sized(0), FieldDef::number("NRTAMCOLLAY").sized(0),
      FieldDef::number("NRCASASDECIM").sized(0), FieldDef::text("DSDEFACOLLAY", 50),
      FieldDef::text("IDGERSEQCOLU", 1),         FieldDef::text("IDTDADCOLLAY", 1),
      FieldDef::text("IDGERCODCOLU", 1),         FieldDef::text("CDFRMTCOLLAY", 3),
      FieldDef::text("NMTABELAIMP", 30),         FieldDef::text("NMCOLUNAIMP", 30),
      FieldDef::text("DSCONCATESQ", 50),         FieldDef::text("DSCONCATDIR", 50),
  };
}

// Positions and lengths are text too, unlike the numeric ones in layoutColumnFields.
std::vector<FieldDef> layoutValueFields() {
  return {FieldDef::text("CDLAYOUTIMP", 20), FieldDef::text("NRSEQTABELAY", 20),
          FieldDef::text("NRSEQVALLAY", 20), FieldDef::text("NRPOSINIVALLAY", 20),
          FieldDef::text("NRTAMVALLAY", 20), FieldDef::text("DSVALVALLAY", 300)};
}

std::vector<FieldDef> externalClientCodeFields() {
  return {FieldDef::text("CDCLIENTE", 21), FieldDef::text("CDEXCLIENTEIMP", 21)};
}

}  // namespace ci::remote_tables
