// The server numbers the packet's rows; the user is told the files' lines.
#include <gtest/gtest.h>

#include "consumer_import/loading/row_origins.hpp"

namespace ci::import::loading {
namespace {

// Two files: rows 0-1 from a.txt lines 2 and 5 (lines 1, 3, 4 filtered out), row 2 from b.txt
// line 1, row 3 typed in (no line). The table's order puts row 2 first.
RowOrigins twoFiles() {
  RowOrigins o;
  o.files = {"a.txt", "b.txt"};
  o.lineByRow = {2, 5, 1, 0};
  o.fileEnds = {2, 4};
  return o;
}

TEST(PacketLines, rewritesTheLinesThatNameAPacketRowAndLeavesTheRest) {
  const RowOrigins origins = twoFiles();
  const PacketLines lines(origins, {2, 0, 1, 3});
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Linha 1, consumidor X: t", "Arquivo b.txt, linha 1, consumidor X: t"},
      {"Linha 3, consumidor X: t", "Arquivo a.txt, linha 5, consumidor X: t"},
      {"Linha 4, consumidor X: t", "Linha 4, consumidor X: t"},  // typed in: its position
      {"Linha 9, consumidor X: t", "Linha 9, consumidor X: t"},  // beyond the packet
      {"Linha 2: sem vírgula", "Linha 2: sem vírgula"},
      {"Linha , consumidor X", "Linha , consumidor X"},
      {"Importação não realizada: 2.\nLinha 2, c: a\nLinha 3, c: b\n",
       "Importação não realizada: 2.\nArquivo a.txt, linha 2, c: a\nArquivo a.txt, linha 5, c: "
       "b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lines.rewrite(c.in), c.out) << c.in;
}

TEST(PacketLines, oneFileNamesOnlyTheLine) {
  RowOrigins o;
  o.files = {"a.txt"};
  o.lineByRow = {3, 7};
  o.fileEnds = {2};
  const PacketLines lines(o, {0, 1});
  EXPECT_EQ(lines.at(2).text(), "Linha 7");
  EXPECT_EQ(lines.rewrite("Linha 1, consumidor A: t"), "Linha 3, consumidor A: t");
}

}  // namespace
}  // namespace ci::import::loading
