/*
 * Checks how LogWriter fills a log table: where each new row goes and how consumer values are cut
 * to their field sizes. Both tests build the table with openLog, write through the writer and read
 * the rows back from the same Dataset.
 */
#include "consumer_import/checking/log_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ci::import {
namespace {

// A log with the writer's fields, the consumer ones sized as the consumer record has them.
Dataset openLog() {
  std::vector<FieldDef> fields{FieldDef::text("DSLOGIMP", 250)};
  // Sizes pair by position with kLogConsumerFields, so the two lists must keep the same order and
  // length.
  const int sizes[] = {21, 21, 21, 21, 50, 2, 10, 11};
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    fields.push_back(FieldDef::text(kLogConsumerFields[i], sizes[i]));
  Dataset log("cdsLogImp", fields);
  log.createDataset();
  return log;
}

TEST(LogTable, aNewRowGoesInBeforeTheRowWrittenLast) {
  Dataset log = openLog();
  LogWriter writer(log);
  writer.write("first", {"1", "A", "", "", "Ana", "", "", ""});
  writer.write("second", {"2", "B", "", "", "Bia", "", "", ""});
  writer.write("third", {"3", "C", "", "", "Caio", "", "", ""});
  std::vector<std::string> order;
  for (log.first(); !log.eof(); log.next()) order.push_back(log.text("DSLOGIMP"));
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "first"}));
}

TEST(LogTable, copiesTheEightFieldsAndCutsToSize) {
  Dataset log = openLog();
  LogWriter writer(log);
  // Two values are longer than their fields: "0123" keeps its first 2 characters, "01", and the 15
  // digits keep their first 11.
  writer.write("x", {"1", "A", "100", "EXT", "Ana", "0123", "CC1", "529982247251234"});
  EXPECT_EQ(log.text("CDCLIENTE"), "1");
  EXPECT_EQ(log.text("CDCONSUMIDOR"), "A");
  EXPECT_EQ(log.text("CDIDCONSUMID"), "100");
  EXPECT_EQ(log.text("CDEXCONSUMID"), "EXT");
  EXPECT_EQ(log.text("NMCONSUMIDOR"), "Ana");
  EXPECT_EQ(log.text("CDTIPOCONS"), "01");
  EXPECT_EQ(log.text("CDCCUSCLIE"), "CC1");
  EXPECT_EQ(log.text("NRCPFRESPCON"), "52998224725");
}

}  // namespace
}  // namespace ci::import
