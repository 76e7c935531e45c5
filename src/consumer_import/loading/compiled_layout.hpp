#pragma once
// The column descriptors of a layout compiled once per load into a plain array: where each
// column sits in a line, how its raw text is converted, and which slot of the row buffer it
// feeds. The splitters and the column rules read only this.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ci::import::loading {

// One descriptor row as the loader reads it (the numeric fields already as numbers; an empty one
// is 0).
struct ColumnDescriptor {
  double position = 0;      // NRPOSICOLLAY
  double width = 0;         // NRTAMCOLLAY
  double decimals = 0;      // NRCASASDECIM
  std::string fixedValue;   // DSDEFACOLLAY
  std::string dataType;     // IDTDADCOLLAY
  std::string targetName;   // NMCOLUNAIMP
  std::string concatLeft;   // DSCONCATESQ
  std::string concatRight;  // DSCONCATDIR
};

enum class ColumnType { Text, Number, Date };
enum class SplitMode { FixedPositions, Delimited };

struct CompiledColumn {
  int position = 0;  // 1-based byte position (fixed positions)
  int width = 0;     // bytes (fixed positions)
  int decimals = 0;  // implied decimal places of a numeric column
  bool hasFixedValue = false;
  std::string fixedValue;  // the column's value on every line when hasFixedValue
  ColumnType type = ColumnType::Text;
  int slot = 0;             // fieldSlot(targetName)
  bool money = false;       // target is one of the money fields, written exactly so
  bool clientCode = false;  // target is "CDCLIENTE", written exactly so
  std::string concatLeft, concatRight;
  std::string targetName;  // for messages
  int group = 0;           // delimited: columns sharing a position share a group
};

struct CompiledLayout {
  SplitMode mode = SplitMode::FixedPositions;
  // The delimiter byte of delimited lines; none when the layout's delimiter is empty or is not
  // a Windows-1252 character (then no field boundary is ever found).
  std::optional<char> delimiter;
  std::vector<CompiledColumn> columns;
  // Per group, how many descriptors (fixed-value ones included) share that position: a field is
  // used up when its last reading descriptor has read it.
  std::vector<int> groupSizes;
};

// idSeparCampo and idCaracDelim are IDSEPARCAMPO and IDCARACDELIM of the layout header.
CompiledLayout compileLayout(std::string_view idSeparCampo, std::string_view idCaracDelim,
                             const std::vector<ColumnDescriptor>& descriptors);

bool isMoneyField(std::string_view name);

}  // namespace ci::import::loading
