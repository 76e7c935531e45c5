// The order an index gives its rows, checked against the plainest way of getting it: every
// row's key encoded on its own and the rows stable-sorted by comparing those keys, so that a
// quicker sort cannot drift from it on the texts where one is easy to get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/detail/dataset_sort_key.hpp"

namespace ci {
namespace {

IndexDef indexOn(std::vector<std::string> fields, bool caseInsensitive, bool descending) {
  IndexDef d;
  d.name = "Order";
  d.fields = std::move(fields);
  d.caseInsensitive = caseInsensitive;
  d.descending = descending;
  return d;
}

// Pieces that make the awkward cases: letter case, accented letters in both cases, a shared
// start of differing lengths, digits, and nothing at all.
const std::vector<std::string> kPieces = {"",  "a",  "A",  "b", "B",   "á",  "Á",   "ç",  "Ç",
                                          "0", "00", "01", "1", "000", "ab", "AB",  "aB", "ő",
                                          "Ő", "z",  " ",  "~", "ÿ",   "Ÿ",  "0000"};

std::string randomText(std::mt19937& rng, const std::string& start) {
  std::uniform_int_distribution<int> count(0, 4);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string s = start;
  for (int i = count(rng); i > 0; --i) s += kPieces[pick(rng)];
  return s;
}

std::string referenceKey(const Dataset& t, RowId r, const std::vector<int>& fields,
                         bool caseInsensitive) {
  std::string key;
  for (int f : fields) detail::appendTextKey(key, t.textViewAt(r, f), caseInsensitive);
  return key;
}

std::vector<RowId> referenceOrder(const Dataset& t, std::vector<RowId> arrival,
                                  const std::vector<int>& fields, bool caseInsensitive,
                                  bool descending) {
  std::vector<std::string> keys;
  for (RowId r : arrival) {
    if (keys.size() <= r) keys.resize(r + 1);
    keys[r] = referenceKey(t, r, fields, caseInsensitive);
  }
  std::stable_sort(arrival.begin(), arrival.end(), [&](RowId a, RowId b) {
    return descending ? keys[b] < keys[a] : keys[a] < keys[b];
  });
  return arrival;
}

struct OrderCase {
  const char* name;
  const char* clientStart;    // what every client starts with
  const char* consumerStart;  // what every consumer starts with
  bool oneClient;
};

class IndexOrderMatchesStableSort : public ::testing::TestWithParam<OrderCase> {};

TEST_P(IndexOrderMatchesStableSort, onTrickyTexts) {
  const OrderCase& c = GetParam();
  std::mt19937 rng(7);
  Dataset t("cdsConsumidor", {FieldDef::text("CDCLIENTE", 30), FieldDef::text("CDCONSUMIDOR", 30)});
  t.createDataset();
  for (int i = 0; i < 3000; ++i) {
    t.append();
    t.setText(0, c.oneClient ? std::string(c.clientStart) : randomText(rng, c.clientStart));
    t.setText(1, randomText(rng, c.consumerStart));
    t.post();
  }
  const std::vector<RowId> arrival = t.visibleRows();
  for (bool caseInsensitive : {true, false}) {
    for (bool descending : {false, true}) {
      for (const std::vector<int>& fields : {std::vector<int>{0, 1}, std::vector<int>{1}}) {
        std::vector<std::string> names;
        for (int f : fields) names.push_back(f == 0 ? "CDCLIENTE" : "CDCONSUMIDOR");
        t.deleteIndexes();
        t.addIndex(indexOn(names, caseInsensitive, descending));
        t.setIndexName("Order");
        EXPECT_EQ(t.visibleRows(), referenceOrder(t, arrival, fields, caseInsensitive, descending))
            << "case-insensitive " << caseInsensitive << ", descending " << descending
            << ", fields " << fields.size();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Data, IndexOrderMatchesStableSort,
                         ::testing::Values(OrderCase{"oneClient", "C001", "", true},
                                           OrderCase{"randomTexts", "", "", false},
                                           OrderCase{"oneClientZeroPrefixedConsumers", "c",
                                                     "000000000000", true},
                                           OrderCase{"commonPrefixes", "Cliente ", "0000", false},
                                           OrderCase{"oneEmptyClient", "", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A large table sorted on several threads (runs sorted at once, then merged) gives the same
// order, ties in arrival order across the runs' borders included; an odd number of runs leaves
// one without a partner in a round of merges.
TEST(IndexOrderOnThreads, matchesStableSortOfALargeTable) {
  std::mt19937 rng(5);
  Dataset t("cdsConsumidor", {FieldDef::text("CDCLIENTE", 30), FieldDef::text("CDCONSUMIDOR", 30)});
  t.setIndexThreads(7);
  t.createDataset();
  std::vector<std::string_view> cells(2);
  std::vector<Value> values(2);
  for (int i = 0; i < 70000; ++i) {
    // Few distinct texts: most keys are tied with rows of every run.
    const std::string client = i % 3 ? "C001" : randomText(rng, "C");
    const std::string& consumer = kPieces[static_cast<std::size_t>(i * 7919) % kPieces.size()];
    cells = {client, consumer};
    t.appendRow(cells, values);
  }
  const std::vector<RowId> arrival = t.visibleRows();
  for (bool caseInsensitive : {true, false}) {
    for (bool descending : {false, true}) {
      t.deleteIndexes();
      t.addIndex(indexOn({"CDCLIENTE", "CDCONSUMIDOR"}, caseInsensitive, descending));
      t.setIndexName("Order");
      EXPECT_EQ(t.visibleRows(), referenceOrder(t, arrival, {0, 1}, caseInsensitive, descending))
          << "case-insensitive " << caseInsensitive << ", descending " << descending;
    }
  }
}

// The sort on its own, over keys that end in zero bytes, hold NUL inside, are empty, or are the
// start of one another, where a prefix padded with zeros cannot tell them apart.
TEST(SortKeyOrder, matchesStableSortOfTheKeys) {
  std::mt19937 rng(11);
  const std::string alphabet("\0\1\2AZaz\xFF\0", 9);
  for (int round = 0; round < 40; ++round) {
    std::uniform_int_distribution<std::size_t> length(0, round % 2 ? 3 : 14);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    const std::string shared(static_cast<std::size_t>(round % 4) * 5, 'K');
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i) {
      std::string k = round % 3 == 0 ? std::string() : shared;
      for (std::size_t j = length(rng); j > 0; --j) k.push_back(alphabet[pick(rng)]);
      keys.push_back(k);
    }
    std::string bytes;
    std::vector<std::size_t> offsets{0};
    for (const std::string& k : keys) {
      bytes += k;
      offsets.push_back(bytes.size());
    }
    for (bool descending : {false, true}) {
      std::vector<std::uint32_t> expected(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) expected[i] = static_cast<std::uint32_t>(i);
      std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
        return descending ? keys[b] < keys[a] : keys[a] < keys[b];
      });
      EXPECT_EQ(detail::sortKeyOrder(bytes, offsets, descending), expected)
          << "round " << round << ", descending " << descending;
    }
  }
}

TEST(SortKeyOrder, noKeysAndOneKey) {
  EXPECT_TRUE(detail::sortKeyOrder("", {}, false).empty());
  EXPECT_TRUE(detail::sortKeyOrder("", {0}, false).empty());
  EXPECT_EQ(detail::sortKeyOrder("abc", {0, 3}, true), std::vector<std::uint32_t>{0});
}

}  // namespace
}  // namespace ci
