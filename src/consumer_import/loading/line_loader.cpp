#include "consumer_import/loading/line_loader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "consumer_import/loading/column_rules.hpp"
#include "consumer_import/loading/import_value_error.hpp"
#include "consumer_import/loading/line_reader.hpp"
#include "consumer_import/loading/text_encoding.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/error.hpp"

namespace ci::import::loading {

// What one thread needs to turn a line into its slots: the splitter and the reused buffers of
// the column pass.
class LineLoader::LineWork {
 public:
  LineWork(const LoadSetup& setup, bool utf8)
      : setup_(setup),
        splitter_(makeSplitter(setup.layout)),
        raw_(setup.layout.columns.size()),
        utf8_(utf8) {
    slots_.clear();
    for (const CompiledColumn& c : setup.layout.columns)
      plainText_.push_back(c.type == ColumnType::Text && !c.money && !c.clientCode &&
                           !c.hasFixedValue && c.concatLeft.empty() && c.concatRight.empty());
  }

  void setUtf8(bool utf8) { utf8_ = utf8; }
  const LineSlots& slots() const { return slots_; }

  bool accepted(std::string_view line, const std::string& path, std::uint64_t lineNo) const {
    if (!setup_.filter.active()) return true;
    try {
      return (utf8_ ? setup_.utf8Filter : setup_.filter).accepts(line);
    } catch (const ConversionError& e) {
      throw ConversionError(fmt::format("Arquivo '{}', linha {}: condição do layout inválida: {}",
                                        path, lineNo, e.what()));
    }
  }

  void convert(std::string_view line, const std::string& path, std::uint64_t lineNo) {
    if (utf8_)
      convertUtf8Columns(line, path, lineNo);
    else
      convertColumns(line, path, lineNo);
  }

  // The slots as the row buffer holds them.
  void copySlotsTo(RowBuffer& values) const {
    for (int slot = 0; slot < kFieldSlots; ++slot) values[slot] = slots_.value(slot);
  }

 private:
  // The column pass of a Windows-1252 line and of a UTF-8 line: one body, two functions, so
  // that a Windows-1252 line pays nothing for UTF-8.
  void convertColumns(std::string_view line, const std::string& path, std::uint64_t lineNo);
  void convertUtf8Columns(std::string_view line, const std::string& path, std::uint64_t lineNo);
  template <bool Utf8>
  void convertColumnsAs(std::string_view line, const std::string& path, std::uint64_t lineNo);
  // A UTF-8 value of the line as it is; ImportValueError when it is not well-formed.
  std::string_view checkedUtf8(std::string_view raw, std::string_view line,
                               const CompiledColumn& column, const std::string& path,
                               std::uint64_t lineNo) const;

  const LoadSetup& setup_;
  std::unique_ptr<LineSplitter> splitter_;
  std::vector<std::string_view> raw_;
  std::string decoded_;          // the UTF-8 text of a non-ASCII value
  std::vector<char> plainText_;  // per column: a text read as it is (no rule changes it)
  LineSlots slots_;
  ColumnScratch scratch_;
  bool utf8_ = false;
};

// Always inlined into the two functions below: as a function of its own (a template, so one
// that every translation unit may hold) the compiler would not move its failure paths out of
// the hot loop, which costs the Windows-1252 load a few percent.
template <bool Utf8>
[[gnu::always_inline]] inline void LineLoader::LineWork::convertColumnsAs(std::string_view line,
                                                                          const std::string& path,
                                                                          std::uint64_t lineNo) {
  splitter_->split(line, raw_);
  slots_.beginLine();
  const auto& columns = setup_.layout.columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const CompiledColumn& c = columns[i];
    if (plainText_[i]) {
      // The column rule would keep the text as it is: an ASCII text stays a view of the line
      // (valid until the row is appended), any other is decoded straight into the slots.
      const std::string_view raw = raw_[i];
      if (isBlank(raw))
        slots_.setText(c.slot, {});
      else if (isAscii(raw))
        slots_.setTextView(c.slot, raw);
      else if constexpr (Utf8)
        slots_.setTextView(c.slot, checkedUtf8(raw, line, c, path, lineNo));
      else
        slots_.setDecodedText(c.slot, raw);
      continue;
    }
    const std::string_view v = c.hasFixedValue ? std::string_view(c.fixedValue)
                               : Utf8          ? checkedUtf8(raw_[i], line, c, path, lineNo)
                                               : cp1252ToUtf8(raw_[i], decoded_);
    try {
      applyColumnRule(c, v, slots_, scratch_);
    } catch (const ConversionError&) {
      throw ImportValueError(path, lineNo, c.targetName, std::string(v),
                             c.slot != 0 && isSecretField(c.targetName));
    }
  }
}

void LineLoader::LineWork::convertColumns(std::string_view line, const std::string& path,
                                          std::uint64_t lineNo) {
  convertColumnsAs<false>(line, path, lineNo);
}

void LineLoader::LineWork::convertUtf8Columns(std::string_view line, const std::string& path,
                                              std::uint64_t lineNo) {
  convertColumnsAs<true>(line, path, lineNo);
}

std::string_view LineLoader::LineWork::checkedUtf8(std::string_view raw, std::string_view line,
                                                   const CompiledColumn& column,
                                                   const std::string& path,
                                                   std::uint64_t lineNo) const {
  if (isAscii(raw)) return raw;
  const std::size_t whole = utf8WellFormedPrefix(raw);
  if (whole == raw.size()) return raw;
  // The value as Windows-1252 would read it: a file in that code page shows its names as they
  // are, and a character cut in two by a column's width shows where the cut is.
  std::string shown;
  appendCp1252AsUtf8(shown, raw);
  const auto at = static_cast<std::size_t>(raw.data() - line.data()) + whole + 1;
  throw ImportValueError(
      path, lineNo, column.targetName, std::move(shown),
      column.slot != 0 && isSecretField(column.targetName),
      fmt::format("não é texto UTF-8 (byte 0x{:02X} na posição {} da linha); o arquivo não está "
                  "em UTF-8, ou a coluna corta um caractere ao meio",
                  static_cast<unsigned char>(raw[whole]), at));
}

namespace {

// The look-ups of a parallel load: one at a time, from whichever worker misses its own answers.
class GuardedLookups final : public ResolutionLookups {
 public:
  explicit GuardedLookups(ResolutionLookups& inner) : inner_(inner) {}
  template <class F>
  void hold(F&& f) {
    std::lock_guard lock(m_);
    f();
  }
  std::optional<std::string> clientByBranchCode(std::string_view code,
                                                std::string_view branch) override {
    std::lock_guard lock(m_);
    return inner_.clientByBranchCode(code, branch);
  }
  std::optional<std::string> clientByCodeOrRegistration(std::string_view code,
                                                        std::string_view branch) override {
    std::lock_guard lock(m_);
    return inner_.clientByCodeOrRegistration(code, branch);
  }
  std::optional<std::string> clientByExternalCode(std::string_view code,
                                                  std::string_view branch) override {
    std::lock_guard lock(m_);
    return inner_.clientByExternalCode(code, branch);
  }
  bool clientExists(std::string_view code) override {
    std::lock_guard lock(m_);
    return inner_.clientExists(code);
  }
  std::optional<std::string> consumerType(std::string_view cdFilial, std::string_view tcdFilial,
                                          std::string_view externalType) override {
    std::lock_guard lock(m_);
    return inner_.consumerType(cdFilial, tcdFilial, externalType);
  }

 private:
  std::mutex m_;
  ResolutionLookups& inner_;
};

}  // namespace

// One piece of a parallel load, from its worker to the join.
struct LineLoader::ChunkJob {
  std::uint64_t index = 0;   // the piece of the file
  Dataset rows;              // its rows, in line order
  std::exception_ptr error;  // the first failure of its lines; the rows before it stay
  std::uint64_t lines = 0, textBytes = 0;  // what it read, for the reservation
  std::uint64_t appended = 0;
  std::uint64_t read = 0, filtered = 0;  // lines handed out, and those the filter rejected
  std::vector<std::uint64_t> rowLines;   // the line of each appended row
  std::vector<ClientTrace> rowTraces;    // how its client was resolved, when from the file
  std::uint64_t bytes = 0;               // what its rows move the progress bar by
  std::optional<RowBuffer> last;         // the slots of its last appended line
  bool done = false;                     // guarded by the workers' mutex
};

// The worker threads of one file: each takes the next piece waiting, reads it, numbers its lines
// once the pieces before it are counted, and fills its rows with a resolver of its own (answers
// kept per worker) over the guarded look-ups. Stopped and joined when destroyed, whatever the
// file's load is doing then.
class LineLoader::Workers {
 public:
  Workers(const LoadSetup& setup, ResolutionLookups& lookups, const Dataset& table,
          const ChunkedFile& file, const std::string& path, bool utf8, unsigned count)
      : setup_(setup),
        guarded_(lookups),
        table_(table),
        file_(file),
        path_(path),
        utf8_(utf8),
        counted_(static_cast<std::size_t>(file.chunkCount())) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    counts_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // f runs while no worker is inside a look-up: the window's thread may then use the database
  // (a repaint runs the window's events) without sharing the connection with a worker.
  template <class F>
  void withLookupsHeld(F&& f) {
    guarded_.hold(std::forward<F>(f));
  }

  void submit(ChunkJob& job) {
    {
      std::lock_guard lock(m_);
      waiting_.push_back(&job);
    }
    wake_.notify_one();
  }

  // Until the job is done; `tick` runs every `interval` meanwhile.
  template <class Tick>
  void waitFor(ChunkJob& job, std::chrono::milliseconds interval, Tick tick) {
    std::unique_lock lock(m_);
    while (!job.done) {
      if (done_.wait_for(lock, interval, [&] { return job.done; })) break;
      lock.unlock();
      tick();
      lock.lock();
    }
  }

 private:
  // Lines up to the end of each piece, once known; a piece that failed ends the count.
  struct Count {
    enum class State : unsigned char { Unknown, Known, Failed } state = State::Unknown;
    std::uint64_t endLine = 0;
  };

  // Records piece k's lines (none: it failed) once the pieces before it are counted; returns
  // the number of its first line, or nothing when an earlier piece failed (its rows then never
  // join) or the workers are stopping.
  std::optional<std::uint64_t> settle(std::uint64_t k, std::optional<std::uint64_t> lines) {
    std::unique_lock lock(m_);
    const auto at = static_cast<std::size_t>(k);
    std::optional<std::uint64_t> first;
    if (k == 0) {
      first = 1;
    } else {
      counts_.wait(lock, [&] { return stop_ || counted_[at - 1].state != Count::State::Unknown; });
      if (!stop_ && counted_[at - 1].state == Count::State::Known)
        first = counted_[at - 1].endLine + 1;
    }
    counted_[at].state = first && lines ? Count::State::Known : Count::State::Failed;
    if (first && lines) counted_[at].endLine = *first + *lines - 1;
    lock.unlock();
    counts_.notify_all();
    return first;
  }

  void run() {
    ClientResolver resolver(setup_.client, guarded_);
    LineWork work(setup_, utf8_);
    LineChunk chunk;
    std::string scratch;
    for (;;) {
      ChunkJob* job = nullptr;
      {
        std::unique_lock lock(m_);
        wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        job = waiting_.front();
        waiting_.pop_front();
      }
      fill(*job, chunk, resolver, work, scratch);
      {
        std::lock_guard lock(m_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  void fill(ChunkJob& job, LineChunk& chunk, ClientResolver& resolver, LineWork& work,
            std::string& scratch) {
    job.rows = Dataset(table_.name(), table_.fields());
    job.rows.createDataset();
    std::optional<ChunkReadFailure> failure;
    try {
      file_.read(job.index, chunk);
    } catch (const ChunkReadFailure& f) {
      failure = f;
    } catch (...) {
      job.error = std::current_exception();
    }
    const bool read = !failure && !job.error;
    const std::optional<std::uint64_t> first =
        settle(job.index, read ? std::optional(chunk.lines) : std::nullopt);
    if (!first) {
      // An earlier piece failed (this one never joins), or the load is stopping.
      if (!job.error) job.error = std::make_exception_ptr(Error("carga interrompida"));
      return;
    }
    if (failure) {
      job.error =
          std::make_exception_ptr(Error(failure->message(path_, *first, setup_.maxLineBytes)));
      return;
    }
    if (job.error) return;
    job.lines = chunk.lines;
    job.textBytes = chunk.end - chunk.begin;
    job.rows.reserve(static_cast<std::size_t>(chunk.lines));
    RowFiller filler(job.rows, resolver, setup_.rows);
    const bool traceClients = !setup_.client.clientInformed;
    // Converted from a copy of its own, as in the one-thread load: the last accepted line's
    // slots are still read after the piece, when the scratch text may hold a later line.
    std::string accepted;
    try {
      forEachLine(chunk.text(), *first, path_, setup_.maxLineBytes, scratch,
                  [&](std::string_view line, std::uint64_t lineNo) {
                    ++job.read;
                    if (!work.accepted(line, path_, lineNo)) {
                      ++job.filtered;
                      return;
                    }
                    accepted.assign(line);
                    work.convert(accepted, path_, lineNo);
                    filler.append(work.slots(), RowSource{path_, lineNo});
                    job.rowLines.push_back(lineNo);
                    if (traceClients) job.rowTraces.push_back(filler.clientTrace());
                    ++job.appended;
                    job.bytes += line.size() + 2;
                  });
    } catch (...) {
      job.error = std::current_exception();
    }
    if (job.appended > 0) {
      job.last.emplace();
      work.copySlotsTo(*job.last);
    }
  }

  const LoadSetup& setup_;
  GuardedLookups guarded_;
  const Dataset& table_;
  const ChunkedFile& file_;
  const std::string& path_;
  const bool utf8_;
  std::mutex m_;
  std::condition_variable wake_, done_, counts_;
  std::deque<ChunkJob*> waiting_;
  std::vector<Count> counted_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

LineLoader::LineLoader(const LoadSetup& setup, ResolutionLookups& lookups, Dataset& cdsConsumidor,
                       RowBuffer& arValues)
    : setup_(setup),
      lookups_(lookups),
      table_(cdsConsumidor),
      values_(arValues),
      resolver_(setup.client, lookups),
      filler_(cdsConsumidor, resolver_, setup.rows),
      work_(std::make_unique<LineWork>(setup, false)),
      traceClients_(!setup.client.clientInformed) {
  // Every load starts from an empty buffer: a field that this layout does not name must not
  // repeat what an earlier load left in its slot.
  values_.clear();
}

LineLoader::~LineLoader() = default;

void LineLoader::reserveFor(std::uint64_t fileSize, std::size_t bytesPerRow) {
  // Room for the file's rows up front, so that the table's columns do not regrow (copy and fault
  // in pages again) while they fill. A row shorter than any real record (a header) is not
  // allowed to inflate the guess, and the guess is capped: a huge file (or a size that lies) must
  // not reserve more than the machine has; beyond the cap the columns grow as they fill.
  constexpr std::size_t kShortestRecord = 64;
  constexpr std::uint64_t kMostRowsReserved = 1 << 21;
  const std::size_t perRow = std::max(bytesPerRow, kShortestRecord);
  const std::size_t rows = static_cast<std::size_t>(std::min(fileSize / perRow, kMostRowsReserved));
  table_.reserve(static_cast<std::size_t>(table_.recordCount()) + rows + 1);
  lines_.reserve(lines_.size() + rows + 1);
  if (traceClients_) traces_.reserve(traces_.size() + rows + 1);
}

std::uint64_t LineLoader::loadFile(const std::string& path, const ProgressCallback& progress,
                                   FileEncoding encoding) {
  utf8_ = encoding == FileEncoding::Utf8;
  if (utf8_ && setup_.layout.mode == SplitMode::Delimited && setup_.layout.delimiter &&
      (static_cast<unsigned char>(*setup_.layout.delimiter) & 0x80) != 0) {
    // In UTF-8 such a character is several bytes; the fields are cut at one.
    std::string delimiter;
    appendCp1252AsUtf8(delimiter, std::string_view(&*setup_.layout.delimiter, 1));
    throw Error(fmt::format(
        "Arquivo '{}': o delimitador '{}' do layout não é um caractere ASCII e não separa os "
        "campos de um arquivo UTF-8; use um delimitador ASCII ou a codificação 1252.",
        path, delimiter));
  }
  const LineReaderOptions options{setup_.maxLineBytes, utf8_};
  paths_.push_back(path);
  // The file's rows end where the rows stand when it ends, however it ends.
  struct FileEnd {
    LineLoader& l;
    ~FileEnd() { l.fileEnds_.push_back(l.lines_.size()); }
  } fileEnd{*this};
  LoadProgress p;
  if (setup_.threads > 1) {
    ChunkedFile file(path, setup_.chunkBytes, options);
    p.maximum = file.fileSize();
    // Whole chunks' worth: a last piece of a few bytes does not count.
    if (p.maximum / std::max<std::size_t>(setup_.chunkBytes, 1) >= kFewestParallelChunks)
      return loadChunks(file, path, progress, p);
  }
  LineReader reader;
  reader.open(path, options);
  p.maximum = reader.fileSize();
  return loadLines(reader, path, progress, p);
}

std::uint64_t LineLoader::loadLines(LineReader& reader, const std::string& path,
                                    const ProgressCallback& progress, LoadProgress& p) {
  work_->setUtf8(utf8_);
  std::string_view line;
  // The slots of a converted line point into its text, and the reader's next call may reuse the
  // memory the line is in (a filtered line with carriage returns, the buffer refilled at the end
  // of the file): each accepted line is converted from a copy of its own, which stays until the
  // next one, so that the row buffer can take the last line's values after the loop.
  std::string accepted;
  bool first = true;
  while (reader.next(line)) {
    if (first) {
      // The guess of the rows to come is taken from the first line.
      first = false;
      reserveFor(p.maximum, line.size() + 1);
    }
    ++linesRead_;
    if (!work_->accepted(line, path, reader.lineNumber())) {
      ++linesFiltered_;
      continue;
    }
    accepted.assign(line);
    work_->convert(accepted, path, reader.lineNumber());
    filler_.append(work_->slots(), RowSource{path, reader.lineNumber()});
    lines_.push_back(reader.lineNumber());
    if (traceClients_) traces_.push_back(filler_.clientTrace());
    ++p.rows;
    ++rowCount_;
    // The bar counts a carriage return and line feed per row whatever the file holds, so it is
    // held at its maximum rather than run past it.
    p.position = std::min(p.maximum, p.position + line.size() + 2);
    if (progress) progress(p);
  }
  // The row buffer ends holding the last line's values, as if every line had gone through it.
  if (p.rows > 0) work_->copySlotsTo(values_);
  if (progress) progress(p);
  return p.rows;
}

std::uint64_t LineLoader::loadChunks(const ChunkedFile& file, const std::string& path,
                                     const ProgressCallback& progress, LoadProgress& p) {
  const std::uint64_t chunks = file.chunkCount();
  const auto count = static_cast<unsigned>(std::min<std::uint64_t>(setup_.threads, chunks));
  // Pieces handed out ahead of the join: every worker busy with one and one more each ready,
  // no more (their tables wait in memory until joined).
  const std::size_t inFlightMost = 2 * static_cast<std::size_t>(count);

  // The jobs outlive the workers, which are joined first.
  std::deque<std::unique_ptr<ChunkJob>> inFlight;
  std::vector<std::unique_ptr<ChunkJob>> spare;
  std::optional<RowBuffer> last;
  Workers workers(setup_, lookups_, table_, file, path, utf8_, count);
  const auto tick = [&] {
    if (progress) workers.withLookupsHeld([&] { progress(p); });
  };

  std::uint64_t next = 0;
  bool reserved = false;
  for (;;) {
    for (; next < chunks && inFlight.size() < inFlightMost; ++next) {
      std::unique_ptr<ChunkJob> job;
      if (spare.empty()) {
        job = std::make_unique<ChunkJob>();
      } else {
        job = std::move(spare.back());
        spare.pop_back();
        *job = ChunkJob();
      }
      job->index = next;
      workers.submit(*job);
      inFlight.push_back(std::move(job));
    }
    if (inFlight.empty()) break;
    ChunkJob& job = *inFlight.front();
    workers.waitFor(job, std::chrono::milliseconds(30), tick);
    if (!reserved && job.lines > 0) {
      reserved = true;
      reserveFor(p.maximum, static_cast<std::size_t>(job.textBytes / job.lines));
    }
    table_.appendRows(std::move(job.rows));
    lines_.insert(lines_.end(), job.rowLines.begin(), job.rowLines.end());
    traces_.insert(traces_.end(), job.rowTraces.begin(), job.rowTraces.end());
    linesRead_ += job.read;
    linesFiltered_ += job.filtered;
    p.rows += job.appended;
    rowCount_ += job.appended;
    p.position = std::min(p.maximum, p.position + job.bytes);
    if (job.last) last = std::move(job.last);
    // The rows before a failure were shown as they went in.
    tick();
    if (job.error) std::rethrow_exception(job.error);
    spare.push_back(std::move(inFlight.front()));
    inFlight.pop_front();
  }
  if (last) values_ = *last;
  if (progress) progress(p);
  return p.rows;
}

RowOrigins LineLoader::takeOrigins(const std::vector<RowId>& rowsInOrder) {
  RowOrigins out;
  out.files = paths_;
  out.linesRead = linesRead_;
  out.linesFiltered = linesFiltered_;
  out.rowsLoaded = rowCount_;
  // This load's rows are the last of the table's order, one per line kept.
  const std::size_t n = std::min(rowsInOrder.size(), lines_.size());
  const std::size_t first = rowsInOrder.size() - n;
  bool inLoadOrder = first == 0;
  for (std::size_t i = 0; inLoadOrder && i < n; ++i) inLoadOrder = rowsInOrder[i] == i;
  if (inLoadOrder) {
    // The usual case: the lines by row are the lines in load order as they are.
    lines_.resize(n);
    out.lineByRow = std::move(lines_);
    if (traceClients_) {
      traces_.resize(n);
      out.clientByRow = std::move(traces_);
    }
    out.fileEnds = fileEnds_;
    return out;
  }
  RowId most = 0;
  for (std::size_t i = 0; i < n; ++i) most = std::max(most, rowsInOrder[first + i]);
  if (n > 0) {
    out.lineByRow.resize(static_cast<std::size_t>(most) + 1);
    out.fileByRow.resize(static_cast<std::size_t>(most) + 1);
    if (traceClients_) out.clientByRow.resize(static_cast<std::size_t>(most) + 1);
  }
  std::uint32_t file = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (file < fileEnds_.size() && i >= fileEnds_[file]) ++file;
    out.lineByRow[rowsInOrder[first + i]] = lines_[i];
    out.fileByRow[rowsInOrder[first + i]] = file;
    if (traceClients_) out.clientByRow[rowsInOrder[first + i]] = traces_[i];
  }
  return out;
}

}  // namespace ci::import::loading
