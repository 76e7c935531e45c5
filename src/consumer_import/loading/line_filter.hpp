#pragma once
// The layout's line conditions (the value tables): a line belongs to the import when, for every
// condition, the piece of the line at the condition's position and width is one of its accepted
// values. Compiled once per load; the accepted values are kept as bytes of the file's encoding
// so that a line is tested on its raw bytes (positions and widths count bytes).
#include <string>
#include <string_view>
#include <vector>

#include "consumer_import/loading/text_encoding.hpp"

namespace ci::import::loading {

// One condition row as the server gives it: NRPOSINIVALLAY, NRTAMVALLAY (decimal digits) and
// DSVALVALLAY (values of NRTAMVALLAY characters, each followed by one separator).
struct LineCondition {
  std::string position;
  std::string width;
  std::string values;
};

class LineFilter {
 public:
  LineFilter() = default;
  explicit LineFilter(const std::vector<LineCondition>& conditions,
                      FileEncoding encoding = FileEncoding::Windows1252);

  // Whether there are conditions at all; with none the loader takes every line.
  bool active() const { return !conditions_.empty(); }

  // ValidaLayout: true when the line meets every condition, looked at in order; the first that
  // fails rejects the line. A condition whose position or width is not a whole number is a
  // ci::ConversionError when it is looked at.
  bool accepts(std::string_view line) const;

 private:
  struct Compiled {
    bool valid = false;
    std::string badText;  // the position or width that is not a whole number
    std::size_t from = 0, width = 0;
    std::vector<std::string> accepted;  // values as bytes (a value that no byte sequence can
                                        // equal is left out)
  };
  std::vector<Compiled> conditions_;
};

}  // namespace ci::import::loading
