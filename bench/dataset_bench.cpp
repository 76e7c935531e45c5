// The consumer table at full size: appends a million realistic consumer rows, selects the
// two-field case-insensitive order of the duplicate pass and walks it (marking every hundredth
// row, as the pass marks duplicates), then writes the table as a data packet, JSON and binary, and
// reads it back. Prints rows per second for each step, the peak memory reached during each step
// (the kernel's high-water mark is reset before every step), and the overall peak with the step
// that reached it, against the text the rows hold.
//
//   dataset_bench [ROWS] [PACKET_FILE]
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/binary_packet.hpp"
#include "platform/dataset.hpp"
#include "platform/packet.hpp"

namespace {

using ci::Dataset;
using ci::FieldDef;
using ci::FieldType;
using Clock = std::chrono::steady_clock;

// The consumer record: 59 fields in their order.
std::vector<FieldDef> consumerFields() {
  // Both tables are built from this list, and the rest of the program finds a field by name with
  // fieldIndex. Moving an entry therefore breaks nothing here, but renaming one must be matched in
  // samples, fill, fillBulk and main.
  return {FieldDef::text("CDCLIENTE", 21),
          FieldDef::text("CDCONSUMIDOR", 21),
          FieldDef::text("NMCONSUMIDOR", 50),
          FieldDef::text("VRLIMDEBCONS", 20),
          FieldDef::text("CDPAIS", 4),
          FieldDef::text("SGESTADO", 2),
          FieldDef::text("CDMUNICIPIO", 4),
          FieldDef::text("CDTIPOCONS", 2),
          FieldDef::text("CDCCUSCLIE", 10),
          FieldDef::text("VRAVIDEBCONS", 20),
          FieldDef::text("CDIDCONSUMID", 21),
          FieldDef::text("CDEXCONSUMID", 21),
          FieldDef::text("DSENDECONS", 50),
          FieldDef::text("NMBAIRCONS", 30),
          FieldDef::text("NRCEPCONS", 15),
          FieldDef::text("NRTELECONS", 25),
          FieldDef::text("NRRAMAL1CONS", 4),
          FieldDef::text("NRTELE2CONS", 25),
          FieldDef::text("NRRAMAL2CONS", 4),
          FieldDef::text("NRFAXCONS", 25),
          FieldDef::text("DSEMAILCONS", 50),
          FieldDef::of("VRMESUBCONS", FieldType::Float),
          FieldDef::of("VRPESUBCONS", FieldType::Float),
          FieldDef::text("NMARQLAYIMP", 250),
          FieldDef::text("IDVERSALDCON", 1),
          FieldDef::of("VRDIASUBCONS", FieldType::Float),
          FieldDef::text("VRMAXCONSMENSAL", 20),
          FieldDef::text("CDVENDEDOR", 4),
          FieldDef::of("NRACESSOSITE", FieldType::Float),
          FieldDef::text("CDSENHASITE", 40),
          FieldDef::text("VRMAXCREDCONS", 20),
          FieldDef::text("VRAVICREDCONS", 20),
          FieldDef::text("VRLIMCREDCONS", 20),
          FieldDef::text("VRMAXDEBCONS", 20),
          FieldDef::of("DTNASCCONS", FieldType::DateTime),
          FieldDef::text("NMLOGINCONS", 200),
          FieldDef::text("NMRESPCONS", 50),
          FieldDef::text("NRCPFRESPCON", 11),
          FieldDef::text("CDSENHACONS", 40),
          FieldDef::text("NRRGCONSUMID", 20),
          FieldDef::text("IDTPVENDACONS", 1),
          FieldDef::text("NRENDECONS", 5),
          FieldDef::text("NRCELULARCONS", 25),
          FieldDef::text("DSCOMPLENDECONS", 100),
          FieldDef::text("IDIMPCPFCUPOM", 1),
          FieldDef::text("IDPERCONSPRODEX", 1),
          FieldDef::text("IDCADCONFLIBCON", 1),
          FieldDef::text("DSREFERENDECONS", 2000),
          FieldDef::text("IDTPSELMANHA", 1),
          FieldDef::text("IDTPSELTARDE", 1),
          FieldDef::text("IDTPSEALMOCO", 1),
          FieldDef::text("IDVALIDO", 1),
          FieldDef::text("IDMOTIVO", 10),
          FieldDef::text("VRSUBSBASICO", 20),
          FieldDef::text("IDBLOQSALDFS", 1),
          FieldDef::text("CDFAMILISALDIMP", 3),
          FieldDef::text("VRSALDOCREDIMP", 20),
          FieldDef::text("CDBAIRRO", 10),
          FieldDef::text("NMCCUSCLIE", 40)};
}

// The sizes of these four arrays are written out as moduli in samples (13, 10, 6 and 5). An array
// made shorter needs a smaller modulus, or the index runs past its end; names added without a
// larger one are never drawn.
const char* const kFirst[] = {"Maria",     "José",  "Ana",    "João",  "Antônio",
                              "Francisca", "Luís",  "Márcia", "Paulo", "Conceição",
                              "Carlos",    "Luíza", "Pedro"};
const char* const kLast[] = {"da Silva",  "dos Santos", "Oliveira", "Souza",     "Pereira",
                             "Gonçalves", "Araújo",     "Ribeiro",  "Fernandes", "Magalhães"};
const char* const kStreets[] = {"Rua das Flores",   "Avenida Paulista", "Rua São Bento",
                                "Travessa Açucena", "Alameda Santos",   "Rua Vergueiro"};
const char* const kDistricts[] = {"Centro", "Bela Vista", "Jardim América", "Vila Mariana",
                                  "Consolação"};

// Measured on the steady clock, so a change of the system time during a step does not bend its
// figure.
double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}
// The peak as getrusage reports it. It gives main its starting figure before any table exists, and
// stands in for VmHWM when StepPeaks cannot read that.
double peakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // KiB on Linux
}
double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS"), or -1.
double statusMiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon is part of the key, so a longer field name that merely begins with the same letters
  // does not match.
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    // rfind with position 0 tests only the start of the line. strtod then skips the blanks and
    // stops at the unit: "VmHWM:   204800 kB" gives 204800 / 1024 = 200 MiB.
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  }
  // Reached when the file cannot be opened or has no such field. No real size is negative, so a
  // caller can tell this from a figure.
  return -1;
}

// The peak resident memory of each step. Writing 5 to /proc/self/clear_refs resets the
// high-water mark, so each step's peak is its own; where the kernel refuses, a step's figure is
// the peak so far and the step that raised it last is named.
class StepPeaks {
 public:
  // Call it just before the step's clock starts and end() just after the clock is read, as main
  // does, so that the work on /proc stays out of the seconds.
  void start() {
    std::ofstream clear("/proc/self/clear_refs");
    // The flush sends the byte to the kernel now. Without it the write would wait for the
    // destructor, and a refusal would come too late for the test on the next line.
    clear << "5" << std::flush;
    // A failed open lands here as well as a refused write. The flag is never set back, so a single
    // refusal changes the heading of the whole report.
    if (!clear) reset_ = false;
  }
  void end(std::string step) {
    const double hwm = statusMiB("VmHWM");
    // A missing VmHWM falls back to peakMiB. A missing VmRSS is kept as -1 and printed that way.
    steps_.push_back({std::move(step), hwm > 0 ? hwm : peakMiB(), statusMiB("VmRSS")});
  }
  void print() const {
    fmt::print("memory by step: {}\n",
               reset_ ? "peak resident MiB during the step, resident MiB at its end"
                      : "peak resident MiB so far (the high-water mark could not be reset), "
                        "resident MiB at the end of the step");
    for (const Step& s : steps_)
      fmt::print("  {:<48} {:>9.1f} {:>9.1f}\n", s.name, s.peak, s.resident);
  }
  // The highest peak and the step that reached it.
  std::pair<double, std::string> highest() const {
    // The comparison is strict, so among equal peaks the earliest step wins. With steps at 300,
    // 500 and 500 MiB the second is named, which also suits peaks that could not be reset: a later
    // step that only inherits the mark is not blamed for it.
    std::pair<double, std::string> h{0, "-"};
    for (const Step& s : steps_)
      if (s.peak > h.first) h = {s.peak, s.name};
    return h;
  }

 private:
  // Both figures are in MiB: the peak up to the end of the step, and what was still resident at
  // that moment.
  struct Step {
    std::string name;
    double peak, resident;
  };
  std::vector<Step> steps_;
  bool reset_ = true;
};

// Cells of one generated consumer: text cells by field, and the four numbers.
struct SampleRow {
  // The int is a field index taken from the table passed to samples, so a pool fits only tables
  // with the same field list.
  std::vector<std::pair<int, std::string>> texts;
  double monthly = 0, percent = 0, daily = 0, birth = 0;
};

// A pool of distinct consumers, generated before the clock starts so that the figures are the
// table's; the consumer code and the e-mail still differ on every row.
std::vector<SampleRow> samples(const Dataset& t, std::size_t count) {
  // A fixed seed gives the same pool on every run and for both tables, which keeps their figures
  // comparable. It must not be zero: the shifts and xors below would then return zero for ever.
  std::uint64_t x = 88172645463325252ull;
  auto rnd = [&] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  // Births are stored as serial numbers, so a random whole number from 0 to 14999 can simply be
  // added to this start.
  const double birth0 = ci::DateTime::fromDate(1960, 1, 1).serial();
  std::vector<SampleRow> pool(count);
  for (SampleRow& s : pool) {
    // One random number serves the whole row; each field takes its own shift and modulus of it.
    // Adding or dropping a call to rnd() changes every later row, and with it the text size.
    const std::uint64_t r = rnd();
    // The name is looked up for every cell, which is affordable only because the pool is built
    // outside the timed steps. The fills then use the stored index.
    auto put = [&](const char* field, std::string value) {
      s.texts.emplace_back(t.fieldIndex(field), std::move(value));
    };
    // Upper and lower case mixed in the keys, so the case-insensitive order has work to do.
    put("CDCLIENTE", fmt::format("{}{:013}", (r & 1) ? 'C' : 'c', 40000 + (r >> 40) % 300));
    // The two surnames come from different bits but from the same array, so a row may carry the
    // same one twice.
    put("NMCONSUMIDOR",
        fmt::format("{} {} {}", kFirst[r % 13], kLast[(r >> 8) % 10], kLast[(r >> 12) % 10]));
    // Amounts in text fields are written as text with a decimal comma, while the Float fields get
    // real numbers through monthly, percent and daily below.
    put("VRLIMDEBCONS", "150,00");
    put("CDPAIS", "1058");
    put("SGESTADO", "SP");
    put("CDMUNICIPIO", "3550");
    put("CDTIPOCONS", (r & 2) ? "01" : "02");
    put("CDCCUSCLIE", "CC0042");
    put("VRAVIDEBCONS", "50,00");
    // The modulus matches the padded width, here and in the other numeric codes, so the text has
    // one length on every row: 42 becomes "0000000042".
    put("CDIDCONSUMID", fmt::format("{:010}", (r >> 16) % 10000000000ull));
    put("CDEXCONSUMID", fmt::format("EX{:06}", (r >> 7) % 1000000));
    put("DSENDECONS", fmt::format("{}, {}", kStreets[(r >> 4) % 6], (r >> 24) % 3000));
    put("NMBAIRCONS", kDistricts[(r >> 28) % 5]);
    put("NRCEPCONS", fmt::format("{:05}-{:03}", (r >> 32) % 100000, (r >> 36) % 1000));
    put("NRTELECONS", fmt::format("(11) 5{:03}-{:04}", (r >> 18) % 1000, (r >> 44) % 10000));
    put("NMARQLAYIMP", "/srv/importacao/consumidores/empresa_40000_2024.txt");
    put("IDVERSALDCON", "S");
    put("NRCPFRESPCON", fmt::format("{:011}", (r >> 3) % 100000000000ull));
    put("IDTPVENDACONS", "D");
    // No padding here, so the house numbers vary from one to four digits.
    put("NRENDECONS", fmt::format("{}", (r >> 50) % 9999));
    put("NRCELULARCONS", fmt::format("(11) 9{:04}-{:04}", (r >> 22) % 10000, (r >> 46) % 10000));
    put("IDTPSELMANHA", "S");
    put("IDTPSELTARDE", "N");
    put("IDTPSEALMOCO", "S");
    // Drawn in hundredths: 12345 becomes 123.45, and the largest value is 499.99.
    s.monthly = static_cast<double>((r >> 10) % 50000) / 100.0;
    s.percent = static_cast<double>((r >> 14) % 100);
    s.daily = 15.5;
    s.birth = birth0 + static_cast<double>((r >> 6) % 15000);
  }
  return pool;
}

// The slow road, one call per cell, to set against fillBulk, which puts the same cells into a row
// with one call. A change to the data made in one of them must be made in the other, or the two
// rates no longer compare.
void fill(Dataset& t, const std::vector<SampleRow>& pool, int rows) {
  // Looked up once before the loop, so the search by name is not paid on every row.
  const int fCons = t.fieldIndex("CDCONSUMIDOR"), fMail = t.fieldIndex("DSEMAILCONS"),
            fMes = t.fieldIndex("VRMESUBCONS"), fPerc = t.fieldIndex("VRPESUBCONS"),
            fDia = t.fieldIndex("VRDIASUBCONS"), fBirth = t.fieldIndex("DTNASCCONS");
  char code[32];
  std::string mail;
  for (int i = 0; i < rows; ++i) {
    // The pool is reused in a circle: with 10007 samples, row 10007 takes the texts of row 0
    // again. The pool must not be empty, since its size is the divisor.
    const SampleRow& s = pool[static_cast<std::size_t>(i) % pool.size()];
    t.append();
    for (const auto& [field, value] : s.texts) t.setText(field, value);
    // Consumer codes repeat now and then, as in real files, so the order has equal keys.
    const auto end = std::to_chars(code, code + sizeof code, 100000 + (i * 7919) % 900000).ptr;
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returned.
    t.setText(fCons, std::string_view(code, static_cast<std::size_t>(end - code)));
    // assign keeps the capacity the string already has, so after the first rows building the
    // address should need no new allocation.
    mail.assign("consumidor");
    mail.append(code, end);
    mail.append("@empresa.com.br");
    t.setText(fMail, mail);
    t.setValue(fMes, ci::Value(s.monthly));
    t.setValue(fPerc, ci::Value(s.percent));
    t.setValue(fDia, ci::Value(s.daily));
    t.setValue(fBirth, ci::Value(ci::DateTime(s.birth)));
    t.post();
  }
}

// The bulk road of a file load: every cell of the row handed over at once. The texts are views
// into the pool and the code buffers, valid until the row is appended.
void fillBulk(Dataset& t, const std::vector<SampleRow>& pool, int rows) {
  const int fCons = t.fieldIndex("CDCONSUMIDOR"), fMail = t.fieldIndex("DSEMAILCONS"),
            fMes = t.fieldIndex("VRMESUBCONS"), fPerc = t.fieldIndex("VRPESUBCONS"),
            fDia = t.fieldIndex("VRDIASUBCONS"), fBirth = t.fieldIndex("DTNASCCONS");
  // Both arrays have one slot per field, addressed by field index: texts go into one, the four
  // numbers into the other, and the slots a row does not use stay empty.
  const auto n = static_cast<std::size_t>(t.fieldCount());
  std::vector<std::string_view> texts(n);
  std::vector<ci::Value> values(n);
  char code[32];
  std::string mail;
  for (int i = 0; i < rows; ++i) {
    const SampleRow& s = pool[static_cast<std::size_t>(i) % pool.size()];
    // The views still hold the previous row's cells. Clearing them keeps a field that a sample
    // leaves out from inheriting its neighbour's text. The values need no clearing, because the
    // same four slots are overwritten on every row.
    std::fill(texts.begin(), texts.end(), std::string_view());
    for (const auto& [field, value] : s.texts) texts[static_cast<std::size_t>(field)] = value;
    const auto end = std::to_chars(code, code + sizeof code, 100000 + (i * 7919) % 900000).ptr;
    texts[static_cast<std::size_t>(fCons)] =
        std::string_view(code, static_cast<std::size_t>(end - code));
    mail.assign("consumidor");
    mail.append(code, end);
    mail.append("@empresa.com.br");
    // The view is taken only after the last append, since an append may move the string's buffer
    // and leave an earlier view dangling.
    texts[static_cast<std::size_t>(fMail)] = mail;
    values[static_cast<std::size_t>(fMes)] = ci::Value(s.monthly);
    values[static_cast<std::size_t>(fPerc)] = ci::Value(s.percent);
    values[static_cast<std::size_t>(fDia)] = ci::Value(s.daily);
    values[static_cast<std::size_t>(fBirth)] = ci::Value(ci::DateTime(s.birth));
    t.appendRow(texts, values);
  }
}

}  // namespace

// Two tables are filled in turn, each in its own block so that it is freed before the next large
// step. The second is written out in both packet forms, and the files are then read back. The exit
// status tells only whether the round trip kept the table; missing a speed or memory goal does not
// change it.
int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const std::filesystem::path packetFile =
      argc > 2 ? std::filesystem::path(argv[2])
               : std::filesystem::temp_directory_path() / "dataset_bench_packet.json";
  // += adds to the name without a separator, so the default becomes dataset_bench_packet.json.bin
  // beside the first file.
  std::filesystem::path binaryFile = packetFile;
  binaryFile += ".bin";

  // Taken before anything large is allocated; the memory goal and the ratio at the end are
  // measured from here.
  const double baseline = peakMiB();
  StepPeaks peaks;
  // Declared outside the blocks because the packets are compared with it after the table itself is
  // gone.
  std::size_t textBytes = 0;
  std::uint64_t checksum = 0;
  {
    // The load's road: whole rows appended in one call each (goal: a million rows a second),
    // then the one-client order the grid shows once the load ends.
    Dataset t("cdsConsumidor", consumerFields());
    t.createDataset();
    // Built before start(), so its cost is not in the seconds. It stays alive until the block
    // ends, though, and so counts in the memory of every step there.
    const std::vector<SampleRow> pool = samples(t, 10007);
    peaks.start();
    auto start = Clock::now();
    fillBulk(t, pool, rows);
    // Read before peaks.end, which opens files under /proc.
    const double appendS = seconds(start);
    peaks.end("append whole rows (first table)");
    fmt::print("dataset.append_row_rows_per_s  {:>12.0f}   ({} rows in {:.2f} s; goal 1000000)\n",
               rows / appendS, rows, appendS);
    // Every row moved to one client: a rewrite of one field of every row.
    const int fClient = t.fieldIndex("CDCLIENTE");
    // Only the memory of this step is recorded; no clock runs.
    peaks.start();
    t.disableControls();
    // No index has been selected on this table yet, so rewriting CDCLIENTE cannot move a row
    // within the order being walked.
    for (t.first(); !t.eof(); t.next()) {
      t.setText(fClient, "40000");
      t.post();
    }
    t.enableControls();
    peaks.end("rewrite CDCLIENTE of every row (first table)");
    peaks.start();
    start = Clock::now();
    // Every key is now "40000", so the order is built from nothing but ties.
    t.setIndexFieldNames("CDCLIENTE");
    const double oneKeyS = seconds(start);
    peaks.end("one-key index (first table)");
    fmt::print(
        "dataset.one_key_index_rows_per_s {:>10.0f}   (every row of one client, built in {:.2f} "
        "s)\n",
        rows / oneKeyS, oneKeyS);
  }
  {
    Dataset t("cdsConsumidor", consumerFields());
    t.createDataset();

    // The same seed and field list give the same pool as for the first table, so the two append
    // rates differ by the road taken and not by the data.
    const std::vector<SampleRow> pool = samples(t, 10007);
    peaks.start();
    auto start = Clock::now();
    fill(t, pool, rows);
    const double appendS = seconds(start);
    peaks.end("append field by field (second table)");
    textBytes = t.textBytes();
    fmt::print("dataset.append_rows_per_s      {:>12.0f}   ({} rows of {} fields in {:.2f} s)\n",
               rows / appendS, rows, t.fieldCount(), appendS);
    fmt::print("dataset.text_mib               {:>12.1f}   ({:.0f} bytes a row)\n", mib(textBytes),
               static_cast<double>(textBytes) / rows);
    peaks.start();
    // The clock covers both defining the index and selecting it, so the figure holds whichever of
    // the two calls does the sorting.
    start = Clock::now();
    ci::IndexDef idx;
    idx.name = "IndiceCd";
    idx.fields = {"CDCLIENTE", "CDCONSUMIDOR"};
    idx.caseInsensitive = true;
    t.addIndex(idx);
    t.setIndexName("IndiceCd");
    const double indexS = seconds(start);
    peaks.end("two-field case-insensitive index");
    fmt::print("dataset.index_rows_per_s       {:>12.0f}   (built in {:.2f} s)\n", rows / indexS,
               indexS);

    peaks.start();
    start = Clock::now();
    const int fClient = t.fieldIndex("CDCLIENTE");
    const int fCons = t.fieldIndex("CDCONSUMIDOR");
    const int fValid = t.fieldIndex("IDVALIDO");
    t.disableControls();
    int n = 0;
    for (t.first(); !t.eof(); t.next(), ++n) {
      // Using both views keeps the reads from being optimised away. A client code is 14 bytes, so
      // a row whose consumer code ends in '3' (byte 51) adds 14 * 31 + 51 = 485.
      checksum +=
          t.textView(fClient).size() * 31 + static_cast<unsigned char>(t.textView(fCons).back());
      // Marks the 100th, 200th, ... row in index order, 10000 of a million. IDVALIDO is not a key
      // of the index, so a mark does not shift the row being walked.
      if (n % 100 == 99) {
        t.setText(fValid, "N");
        t.post();
      }
    }
    t.enableControls();
    const double walkS = seconds(start);
    peaks.end("walk in index order, 1 row in 100 marked");
    fmt::print("dataset.walk_rows_per_s        {:>12.0f}   (index order, 1 row in 100 marked)\n",
               n / walkS);
    t.setIndexName("");
    // Taken again because the walk has added an "N" to every hundredth row; the count from before
    // it would make the round trip look different.
    textBytes = t.textBytes();
    peaks.start();
    start = Clock::now();
    {
      // The inner block closes the stream before the clock is read, so the last flush is part of
      // the time and file_size below sees the complete file.
      std::ofstream out(packetFile, std::ios::binary);
      ci::writePacket(t, out);
    }
    const double writeS = seconds(start);
    peaks.end("packet write");
    const auto packetBytes = std::filesystem::file_size(packetFile);
    fmt::print("packet.write_rows_per_s        {:>12.0f}   ({:.0f} MiB/s, {:.1f} MiB)\n",
               rows / writeS, mib(packetBytes) / writeS, mib(packetBytes));

    peaks.start();
    start = Clock::now();
    {
      std::ofstream out(binaryFile, std::ios::binary);
      ci::writeBinaryPacket(t, out);
    }
    const double binaryWriteS = seconds(start);
    peaks.end("binary packet write");
    const auto binaryBytes = std::filesystem::file_size(binaryFile);
    fmt::print("packet.binary_write_rows_per_s {:>12.0f}   ({:.0f} MiB/s, {:.1f} MiB)\n",
               rows / binaryWriteS, mib(binaryBytes) / binaryWriteS, mib(binaryBytes));
  }

  // Both tables and their pools are gone by now, so the peak of this step belongs to the reader
  // and the table it builds.
  peaks.start();
  auto start = Clock::now();
  std::ifstream in(packetFile, std::ios::binary);
  Dataset back = ci::readPacket(in, "cdsConsumidor");
  const double readS = seconds(start);
  peaks.end("packet read into a new table (the others freed)");
  const auto packetBytes = std::filesystem::file_size(packetFile);
  fmt::print("packet.read_rows_per_s         {:>12.0f}   ({:.0f} MiB/s)\n", rows / readS,
             mib(packetBytes) / readS);
  // The round trip is judged by row count and total text bytes, not cell by cell: a changed letter
  // of the same length, or a changed number, would pass.
  bool same = back.recordCount() == rows && back.textBytes() == textBytes;
  // Lets go of the table just read, so that it does not weigh on the peaks of the two reads from
  // memory.
  back = Dataset();

  // Both forms as the server reads a call's table: from the body, already in memory.
  for (const bool binary : {false, true}) {
    const std::filesystem::path& file = binary ? binaryFile : packetFile;
    // The file is loaded before start() and the clock, so the seconds leave out the disk, while
    // the bytes themselves do count in the step's peak.
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    peaks.start();
    start = Clock::now();
    Dataset fromMemory = binary ? ci::readBinaryPacket(bytes, "cdsConsumidor")
                                : ci::readPacket(std::string_view(bytes), "cdsConsumidor");
    const double s = seconds(start);
    peaks.end(binary ? "binary packet read from memory (its bytes held)"
                     : "packet read from memory (its bytes held)");
    fmt::print("{}   {:>12.0f}   ({:.0f} MiB/s; goal for binary 2000000)\n",
               binary ? "packet.binary_read_rows_per_s" : "packet.memory_read_rows_per_s", rows / s,
               mib(bytes.size()) / s);
    // Once false it stays false, so a difference in either form, or in the read from the stream
    // above, decides the result.
    same = same && fromMemory.recordCount() == rows && fromMemory.textBytes() == textBytes;
  }
  // Both files are deleted, including one whose path was given on the command line, and a file
  // already there has been overwritten. Do not pass the path of a packet worth keeping.
  std::filesystem::remove(packetFile);
  std::filesystem::remove(binaryFile);

  peaks.print();
  const auto [peak, where] = peaks.highest();
  // With 300 MiB of text and a start of 4 MiB the goal is 2 * 300 + 64 + 4 = 668 MiB. It is only
  // printed beside the peak.
  const double goal = 2 * mib(textBytes) + 64 + baseline;
  fmt::print(
      "dataset.peak_mib               {:>12.1f}   (reached in: {}; goal below {:.1f}: 2 x text "
      "+ 64 MiB over a {:.1f} MiB start)\n",
      peak, where, goal, baseline);
  // The start is taken off first: a peak of 604 MiB over a 4 MiB start with 300 MiB of text gives
  // 2.00.
  fmt::print("dataset.peak_ratio_to_text     {:>12.2f}\n", (peak - baseline) / mib(textBytes));
  fmt::print("packet.round_trip              {:>12}   (checksum {})\n", same ? "same" : "DIFFERENT",
             checksum);
  return same ? 0 : 1;
}
