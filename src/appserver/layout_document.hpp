#pragma once
// One import layout as a layout file describes it and as the layout tables store it: the header,
// the tables, their column descriptors and line conditions. Texts and numbers are held as given,
// whatever the loader later makes of them, so that a layout read back from the tables is the one
// that was stored.
#include <string>
#include <string_view>
#include <vector>

namespace ci::server {

struct LayoutColumn {
  std::string field;                  // NMCOLUNAIMP
  std::string type = "text";          // "text", "number" or "date" (IDTDADCOLLAY "T", "N", "D")
  std::string fixed, prefix, suffix;  // DSDEFACOLLAY, DSCONCATESQ, DSCONCATDIR
  int position = 0, width = 0, decimals = 0;
};

struct LayoutCondition {
  int position = 0, width = 0;
  std::vector<std::string> values;  // stored as one text, each value followed by ";"
};

struct LayoutTable {
  int sequence = 0;
  std::string file;
  std::vector<LayoutColumn> columns;
  std::vector<LayoutCondition> conditions;
};

struct LayoutDocument {
  std::string code, name, branch;  // an empty branch is stored as null
  std::string split = "fixed";     // "fixed" or "delimited" (IDSEPARCAMPO "F", "D")
  std::string delimiter;           // empty: stored as null
  std::string encoding = "1252";   // IDCODIFARQ: "1252", "UTF-8" or "AUTO"
  bool inactivateAbsent = true, stopOnFindings = true, removeLeadingZeros = false;
  std::vector<LayoutTable> tables;
};

// Whether the loader takes the column's value from its fixed text rather than from the line:
// a fixed text that is blank (blanks and control characters only) does not count.
bool hasFixedValue(const LayoutColumn& column);

// Whether a layout file may leave the key out (its value then being 0): a column with a fixed
// value reads nothing from the line, and a delimited column's fields are counted, not measured.
bool positionOptional(const LayoutDocument& layout, const LayoutColumn& column);
bool widthOptional(const LayoutDocument& layout, const LayoutColumn& column);

// A stored list of condition values back as its values, each `width` characters (a width below
// 0 counts as 0) followed by one separator. False when the text does not divide so.
bool splitConditionValues(std::string_view stored, int width, std::vector<std::string>& values);

}  // namespace ci::server
