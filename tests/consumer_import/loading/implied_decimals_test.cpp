// Amounts with implied decimals are read on their digits; the number must be the very double
// that reading the text with its comma inserted gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "consumer_import/loading/column_rules.hpp"
#include "platform/value.hpp"

namespace ci::import::loading {
namespace {

TEST(ImpliedDecimalAmounts, sameNumberAsTheTextWithItsComma) {
  std::mt19937_64 random(7);
  for (int places : {1, 2, 3, 5}) {
    ColumnDescriptor d;
    d.targetName = "VRMESUBCONS";
    d.dataType = "N";
    d.decimals = places;
    const CompiledColumn c = compileLayout("", "", {d}).columns.front();
    for (int i = 0; i < 20000; ++i) {
      const int digits = 1 + static_cast<int>(random() % 15);
      std::string v;
      for (int k = 0; k < digits; ++k) v += static_cast<char>('0' + random() % 10);
      RowBuffer values;
      applyColumnRule(c, v, values);
      const double expected = parseNumber(insertImpliedDecimals(v, places));
      ASSERT_EQ(values[c.slot].asNumber(), expected) << v << " places " << places;
    }
  }
}

}  // namespace
}  // namespace ci::import::loading
