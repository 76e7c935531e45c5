// A load on many threads must leave exactly what the one-thread load leaves: the same rows in
// the same order with the same values, the same row buffer, the same progress, and the same
// first failure, byte for byte.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "consumer_import/loading/line_loader.hpp"
#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

// Clients and types from a few fixed facts; counts its calls, which arrive from any thread.
class FactLookups final : public ResolutionLookups {
 public:
  std::optional<std::string> clientByBranchCode(std::string_view c, std::string_view) override {
    ++calls;
    if (c == "77") return "C77";
    return std::nullopt;
  }
  std::optional<std::string> clientByCodeOrRegistration(std::string_view c,
                                                        std::string_view) override {
    ++calls;
    if (c == "12345678000190") return "C01";
    return std::nullopt;
  }
  std::optional<std::string> clientByExternalCode(std::string_view, std::string_view) override {
    ++calls;
    return std::nullopt;
  }
  bool clientExists(std::string_view c) override {
    ++calls;
    return c == "88";
  }
  std::optional<std::string> consumerType(std::string_view, std::string_view,
                                          std::string_view t) override {
    ++calls;
    if (t == "FU") return "01";
    return std::nullopt;
  }
  std::atomic<int> calls = 0;
};

ColumnDescriptor col(double pos, double width, std::string target, std::string type = "T",
                     double decimals = 0) {
  ColumnDescriptor d;
  d.position = pos;
  d.width = width;
  d.targetName = std::move(target);
  d.dataType = std::move(type);
  d.decimals = decimals;
  return d;
}

struct Format {
  const char* name;
  bool delimited;
};

// Per line: a kind letter that the line condition tests, the client, the consumer type, a
// code, a name (with Windows-1252 letters), a birth date, an amount and a meal flag.
struct Line {
  std::string kind, client, type, code, name, born, amount, meal;
};

Line lineAt(int i) {
  static const char* const clients[] = {"77", "12.345.678/0001-90", "88", "", "99", "55"};
  static const char* const types[] = {"FU", "TE", ""};
  return {i % 7 == 3 ? "C" : (i % 2 ? "A" : "B"),
          clients[i % 6],
          types[i % 3],
          fmt::format("{}", i),
          fmt::format("Jos\xe9 {:05} Concei\xe7\xe3o", i),
          fmt::format("{:02}{:02}19{:02}", 1 + i % 28, 1 + i % 12, i % 100),
          fmt::format("{}", i * 7 % 100000),
          i % 4 ? "S" : "s"};
}

std::string render(const Line& l, bool delimited) {
  if (delimited)
    return fmt::format("{};{};{};{};{};{};{};{}", l.kind, l.client, l.type, l.code, l.name, l.born,
                       l.amount, l.meal);
  // Widths count bytes, as the layout's positions do, whatever the encoding.
  const auto pad = [](const std::string& t, std::size_t width) {
    return t + std::string(width - std::min(width, t.size()), ' ');
  };
  return fmt::format("{:1}{:20}{:2}{:>8}{}{:8}{:>7}{:1}", l.kind, l.client, l.type, l.code,
                     pad(l.name, 30), l.born, l.amount, l.meal);
}

std::vector<ColumnDescriptor> columns(bool delimited) {
  if (delimited)
    return {col(1, 0, "SGESTADO"),
            col(2, 0, "CDCLIENTE"),
            col(3, 0, "CDTIPOCONS"),
            col(4, 0, "CDCONSUMIDOR"),
            col(5, 0, "NMCONSUMIDOR"),
            col(6, 0, "DTNASCCONS", "D"),
            col(7, 0, "VRLIMDEBCONS", "N", 2),
            col(8, 0, "IDTPSELMANHA")};
  return {col(1, 1, "SGESTADO"),
          col(2, 20, "CDCLIENTE"),
          col(22, 2, "CDTIPOCONS"),
          col(24, 8, "CDCONSUMIDOR"),
          col(32, 30, "NMCONSUMIDOR"),
          col(62, 8, "DTNASCCONS", "D"),
          col(70, 7, "VRLIMDEBCONS", "N", 2),
          col(77, 1, "IDTPSELMANHA")};
}

// What a load left: every field of every row, the row buffer, the progress and the failure.
struct Outcome {
  std::vector<std::string> rows;
  std::vector<std::string> buffer;
  std::uint64_t rowCount = 0, position = 0;
  std::string error;
  std::vector<std::uint64_t> lines;  // the line each row came from
  std::vector<ClientTrace> traces;   // how each row's client was resolved
  std::uint64_t linesRead = 0, linesFiltered = 0, rowsLoaded = 0;
};

class ParallelLoad : public ::testing::TestWithParam<Format> {
 protected:
  static constexpr std::size_t kChunk = 16 << 10;
  static constexpr int kLines = 3000;

  ParallelLoad()
      : path_((std::filesystem::temp_directory_path() /
               fmt::format("parallel_{}_{}.txt", GetParam().name, ::getpid()))
                  .string()) {}
  ~ParallelLoad() override { std::filesystem::remove(path_); }

  // Writes the file; `bad` replaces line numbers (1-based) by the given texts. Some lines end
  // with a carriage return and line feed.
  void write(const std::map<int, std::string>& bad = {}, int lines = kLines) {
    std::string bytes;
    for (int i = 1; i <= lines; ++i) {
      const auto it = bad.find(i);
      bytes += it != bad.end() ? it->second : render(lineAt(i), GetParam().delimited);
      bytes += i % 11 ? "\n" : "\r\n";
    }
    std::ofstream(path_, std::ios::binary) << bytes;
    bytes_ = bytes;
  }

  // The line that ends nearest before `offset`: near the end of the chunk that `offset` ends.
  int lineEndingBefore(std::size_t offset) const {
    int line = 0;
    for (std::size_t at = 0; (at = bytes_.find('\n', at)) != std::string::npos && at < offset; ++at)
      ++line;
    return line;
  }

  Outcome load(unsigned threads, std::size_t maxLineBytes = kDefaultMaxLineBytes,
               const ProgressCallback& hook = {}, std::size_t chunk = kChunk,
               FileEncoding encoding = FileEncoding::Windows1252) {
    LoadSetup s;
    s.layout = compileLayout(GetParam().delimited ? "D" : "F", ";", columns(GetParam().delimited));
    // Lines of kind A or B only.
    s.filter = LineFilter({{"1", "1", "A;B;"}});
    s.utf8Filter = LineFilter({{"1", "1", "A;B;"}}, FileEncoding::Utf8);
    s.client.clientInformed = false;
    s.client.filiProc = s.client.stFiliProc = "0001";
    s.client.importCodes.emplace("99", "C99");
    s.rows.negativeLimits = true;
    s.threads = threads;
    s.chunkBytes = chunk;
    s.maxLineBytes = maxLineBytes;
    Dataset table("cdsConsumidor", cdsConsumidorFields());
    table.createDataset();
    RowId earlier = kNoRow;
    if (usedTable_) {
      // A row before the load's: its rows are not numbered from 0.
      table.append();
      table.post();
      earlier = table.currentRow();
    }
    RowBuffer buffer;
    Outcome out;
    LineLoader loader(s, lookups_, table, buffer);
    try {
      loader.loadFile(
          path_,
          [&](const LoadProgress& p) {
            EXPECT_GE(p.position, out.position) << "the bar never goes back";
            out.position = p.position;
            if (hook) hook(p);
          },
          encoding);
    } catch (const Error& e) {
      out.error = e.what();
    }
    out.rowCount = loader.rowCount();
    EXPECT_EQ(table.state(), DatasetState::Browse);
    const RowOrigins origins = loader.takeOrigins(table.rowsInDefaultOrder());
    out.linesRead = origins.linesRead;
    out.linesFiltered = origins.linesFiltered;
    out.rowsLoaded = origins.rowsLoaded;
    // Rows not numbered from 0 take the origins' other form: make sure this case reaches it.
    if (usedTable_ && out.rowsLoaded > 0) {
      EXPECT_FALSE(origins.fileByRow.empty());
    }
    for (RowId r : table.rowsInDefaultOrder()) {
      if (r == earlier) {
        EXPECT_EQ(origins.of(r).line, 0u);
        continue;
      }
      EXPECT_EQ(origins.of(r).file, 0u);
      out.lines.push_back(origins.of(r).line);
      const std::optional<ClientTrace> trace = origins.clientOf(r);
      EXPECT_TRUE(trace.has_value()) << r;
      out.traces.push_back(trace.value_or(ClientTrace::Informed));
      std::string row;
      for (int f = 0; f < table.fieldCount(); ++f) row += table.valueAt(r, f).asText() + "|";
      out.rows.push_back(row);
    }
    for (const Value& v : buffer.slots) out.buffer.push_back(v.asText());
    return out;
  }

  void expectSame(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.rowCount, one.rowCount);
    EXPECT_EQ(many.position, one.position);
    EXPECT_EQ(many.buffer, one.buffer);
    EXPECT_EQ(many.lines, one.lines);
    EXPECT_EQ(many.traces, one.traces);
    EXPECT_EQ(many.linesFiltered, one.linesFiltered);
    EXPECT_EQ(many.rowsLoaded, one.rowsLoaded);
    EXPECT_EQ(many.linesRead, one.linesRead);
    ASSERT_EQ(many.rows.size(), one.rows.size());
    for (std::size_t i = 0; i < one.rows.size(); ++i) ASSERT_EQ(many.rows[i], one.rows[i]) << i;
  }

  std::string path_;
  std::string bytes_;
  FactLookups lookups_;
  bool usedTable_ = false;
};

TEST_P(ParallelLoad, aWholeFileLoadsAsOnOneThread) {
  write();
  const Outcome one = load(1);
  ASSERT_EQ(one.error, "");
  ASSERT_GT(one.rows.size(), 2000u);
  // Every kind of client mark and translated type made it into the rows.
  const std::string all = fmt::format("{}", fmt::join(one.rows, "\n"));
  for (const char* seen :
       {"C77|", "C01|", "|NAO_ENC|", "|CLI_FIL|", "VAZIO|", "C99|", "|01|", "José 00001 Conceição"})
    EXPECT_NE(all.find(seen), std::string::npos) << seen;
  // Each row says which way its client was found, after the line's client value.
  const std::map<std::string, ClientTrace> wayOf = {
      {"77", ClientTrace::BranchCode},  {"12.345.678/0001-90", ClientTrace::Registration},
      {"88", ClientTrace::NotInBranch}, {"", ClientTrace::Empty},
      {"99", ClientTrace::ImportCode},  {"55", ClientTrace::NotFound}};
  ASSERT_EQ(one.traces.size(), one.rows.size());
  for (std::size_t i = 0; i < one.traces.size(); ++i)
    ASSERT_EQ(one.traces[i], wayOf.at(lineAt(static_cast<int>(one.lines[i])).client)) << i;
  // Every line is a row or was filtered out, and each row names a line of its own kind.
  EXPECT_EQ(one.linesRead, static_cast<std::uint64_t>(kLines));
  EXPECT_EQ(one.rowsLoaded + one.linesFiltered, one.linesRead);
  ASSERT_EQ(one.lines.size(), one.rows.size());
  for (std::size_t i = 0; i < one.lines.size(); ++i) {
    const Line l = lineAt(static_cast<int>(one.lines[i]));
    ASSERT_TRUE(l.kind == "A" || l.kind == "B") << one.lines[i];
    ASSERT_NE(one.rows[i].find(fmt::format("Jos\u00e9 {:05} ", one.lines[i])), std::string::npos)
        << one.lines[i];
    if (i > 0) {
      ASSERT_GT(one.lines[i], one.lines[i - 1]);
    }
  }
  expectSame(one, load(8));
  expectSame(one, load(3));
  usedTable_ = true;
  expectSame(one, load(8));
}

TEST_P(ParallelLoad, theFirstFailureInFileOrderWinsWithTheRowsBeforeIt) {
  // A bad amount near the end of the third chunk; later chunks hold a bad date and a line past
  // the limit, which a worker meets first but which come after it in the file.
  write();
  const int bad = lineEndingBefore(3 * kChunk) - 1;
  Line amount = lineAt(bad), date = lineAt(bad + 400);
  amount.kind = date.kind = "A";
  amount.amount = "12x";
  date.born = "31139999";
  const std::map<int, std::string> faults = {{bad, render(amount, GetParam().delimited)},
                                             {bad + 400, render(date, GetParam().delimited)},
                                             {bad + 900, std::string(300, 'A')}};
  write(faults);
  const Outcome one = load(1, 200);
  EXPECT_NE(one.error.find(fmt::format("linha {}", bad)), std::string::npos) << one.error;
  expectSame(one, load(8, 200));

  // Without the bad amount, the bad date comes first; without either, the long line.
  write({{bad + 400, faults.at(bad + 400)}, {bad + 900, faults.at(bad + 900)}});
  const Outcome date1 = load(1, 200);
  EXPECT_NE(date1.error.find(fmt::format("linha {}", bad + 400)), std::string::npos);
  expectSame(date1, load(8, 200));
  write({{bad + 900, faults.at(bad + 900)}});
  const Outcome longLine = load(1, 200);
  EXPECT_NE(longLine.error.find(fmt::format("linha {}: a linha tem mais de 200 bytes", bad + 900)),
            std::string::npos)
      << longLine.error;
  expectSame(longLine, load(8, 200));
}

TEST_P(ParallelLoad, aFileOfFewChunksLoadsOnOneThread) {
  // Two chunks' worth: the look-ups come from the load's own thread, in line order, each value
  // asked once.
  std::string bytes;
  for (int i = 1; bytes.size() < 2 * kChunk; ++i)
    bytes += render(lineAt(i), GetParam().delimited) + "\n";
  std::ofstream(path_, std::ios::binary) << bytes;
  const Outcome one = load(1);
  const int calls = lookups_.calls;
  lookups_.calls = 0;
  expectSame(one, load(8));
  EXPECT_EQ(lookups_.calls, calls);
}

TEST_P(ParallelLoad, aLoadStoppedOrAFileChangedMidwayKeepsWholeRowsOnly) {
  // Far more than the chunks read ahead of the workers.
  constexpr int kMany = 8 * kLines;
  write({}, kMany);
  const std::size_t all = load(1).rows.size();
  // The host stops the load at its first report (the window's events run there); the workers
  // are stopped and joined, and what was joined stays.
  struct Stop {};
  for (unsigned threads : {1u, 8u}) {
    bool stopped = false;
    try {
      load(threads, kDefaultMaxLineBytes, [](const LoadProgress&) { throw Stop{}; });
    } catch (const Stop&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped) << threads;
  }
  // The file is cut in the middle of a line at the first report: the reader's next read sees
  // the change, and no half line becomes a row.
  bool cut = false;
  const Outcome changed = load(8, kDefaultMaxLineBytes, [&](const LoadProgress&) {
    if (!cut) std::filesystem::resize_file(path_, bytes_.size() / 2 + 7);
    cut = true;
  });
  EXPECT_NE(changed.error.find("o arquivo mudou enquanto era lido"), std::string::npos)
      << changed.error;
  EXPECT_GT(changed.rows.size(), 0u);
  EXPECT_LT(changed.rows.size(), all);
  const Outcome whole = [&] {
    write({}, kMany);
    return load(1);
  }();
  for (std::size_t i = 0; i < changed.rows.size(); ++i) ASSERT_EQ(changed.rows[i], whole.rows[i]);
}

TEST_P(ParallelLoad, piecesCutInsideLongLinesAndAtTheEndsOfTheFileLoadAsOnOneThread) {
  // Pieces of a few hundred bytes: lines longer than several pieces (so some pieces hold no line
  // of their own), carriage returns next to a cut, a last line without its line feed and the
  // end-of-file mark; then the same as UTF-8 with a byte-order mark.
  for (const bool utf8 : {false, true}) {
    std::string bytes = utf8 ? "\xEF\xBB\xBF" : "";
    for (int i = 1; i <= 301; ++i) {
      Line l = lineAt(i);
      l.kind = "A";
      if (utf8) l.name = fmt::format("Jos\xc3\xa9 {:05}", i);
      std::string text = render(l, GetParam().delimited);
      if (i % 37 == 0) text += std::string(3000 + i, 'x');  // past the columns: not read
      bytes += text + (i == 301 ? "\x1a" : i % 3 ? "\r\n" : "\n");
    }
    std::ofstream(path_, std::ios::binary) << bytes;
    const FileEncoding encoding = utf8 ? FileEncoding::Utf8 : FileEncoding::Windows1252;
    const Outcome one = load(1, kDefaultMaxLineBytes, {}, 700, encoding);
    ASSERT_EQ(one.error, "") << utf8;
    EXPECT_EQ(one.rows.size(), 301u) << utf8;
    for (std::size_t chunk : {700u, 1024u, 4099u}) {
      SCOPED_TRACE(fmt::format("utf8 {}, pieces of {} bytes", utf8, chunk));
      expectSame(one, load(8, kDefaultMaxLineBytes, {}, chunk, encoding));
    }
    // A limit below the long lines: the first of them stops both loads at its line.
    const Outcome limited = load(1, 2000, {}, 700, encoding);
    EXPECT_NE(limited.error.find("linha 37: a linha tem mais de 2000 bytes"), std::string::npos)
        << limited.error;
    expectSame(limited, load(8, 2000, {}, 700, encoding));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ParallelLoad,
                         ::testing::Values(Format{"fixed", false}, Format{"delimited", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ci::import::loading
