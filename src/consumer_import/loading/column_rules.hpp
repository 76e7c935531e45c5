#pragma once
// Turns the raw text of one column into the typed value of its slot in the row buffer: implied
// decimals, money amounts, dates, numbers, and text with its prefix and suffix. A later column
// with the same target overwrites the slot.
#include <string>
#include <string_view>

#include "consumer_import/loading/layout_spec.hpp"
#include "consumer_import/loading/record_model.hpp"

namespace ci::loading {

// v is the column's raw value, already UTF-8. Throws ci::ConversionError when v must be read as
// a number or a date and is not one.
void applyColumnRule(const ColumnSpec& column, std::string_view v, RowBuffer& values);

// A comma in front of the last `places` characters of v (in front of v when it is no longer).
std::string insertImpliedDecimals(std::string_view v, int places);

// A decimal-comma number (blanks around, sign, exponent allowed) written "###0.00": exactly two
// decimals, rounded half away from zero, computed on the decimal digits, never through binary
// floating point. Throws ci::ConversionError naming the text when it is not a number.
std::string formatMoney(std::string_view v);

// DDMMYYYY rewritten as DD/MM/YYYY; a text that holds a "/" is returned as it is.
std::string withDateSlashes(std::string_view v);

}  // namespace ci::loading
