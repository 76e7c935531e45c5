#pragma once
// The two duplicate passes of a consistency run, over keys taken out of the consumer table once
// (in the pass's order) rather than read row by row: the consumer-code pass (client and consumer
// code) and the badge pass (badge number). Each pass compares a row only with the row before it
// in the order (the snapshot), exactly, letter case counting, and tells a sink what to do, in the
// order a row-by-row walk does it. The sink does the table work: checks, log rows, marks.
//
// Call sequence: fill the key columns in the order of the pass, then call the pass with the
// sink; `itcont` (the position within the current run of equal keys) is kept in the caller's
// variable as the pass goes, so that a pass stopped by a failure leaves it where it stood.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ci::import {

// Texts one after another in one buffer: one key per row of the order, cheap to build and to
// compare, and independent of the table's storage (which posting marks may move).
class KeyColumn {
 public:
  void reserve(std::size_t rows, std::size_t bytes);
  void push_back(std::string_view key);
  std::size_t size() const { return ends_.size(); }
  std::size_t bytes() const { return bytes_.size(); }
  // From now on key i is the one pushed order[i]-th (order holds every position once): the
  // keys taken in one order are read in another without a copy of their bytes.
  void arrange(std::vector<std::uint32_t> order) { order_ = std::move(order); }
  std::string_view operator[](std::size_t i) const {
    if (!order_.empty()) i = order_[i];
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::vector<std::uint32_t> order_;
};

// What the passes ask of the consumer table. Positions count rows of the pass's order from 0.
class DuplicatePassSink {
 public:
  virtual ~DuplicatePassSink() = default;
  // The record checks of the row (consumer-code pass only).
  virtual void checkRow(std::size_t pos) = 0;
  // A log row with the fields of the row at `pos` (the snapshot when pos is the row before the
  // current one).
  virtual void logRow(std::size_t pos, std::string_view key) = 0;
  // A finding that stops the import where the layout says so was made.
  virtual void raiseFlags() = 0;
  // Marks the row at `pos` and the row before it invalid.
  virtual void markInvalid(std::size_t pos) = 0;
  // The branch badge check of the row (badge pass only).
  virtual void checkBranchBadge(std::size_t pos) = 0;
};

// The client codes met in the consumer-code order, each followed by "_", each listed once.
class ClientList {
 public:
  explicit ClientList(std::string& list) : list_(list) {}
  void reset(std::string_view first);
  void add(std::string_view code);

 private:
  std::string& list_;
  std::unordered_set<std::string> listed_;
};

// Consumer-code pass. `clientFromFile`: the client is read from every line, so every client met
// is listed; otherwise only the first row's client is.
void consumerCodePass(const KeyColumn& clients, const KeyColumn& consumers, bool clientFromFile,
                      int& itcont, std::string& stListaCliente, DuplicatePassSink& sink);

// Badge pass. `emptyBadge[pos]`: the row's badge counts as empty, so it is not compared.
void badgePass(const KeyColumn& badges, const std::vector<bool>& emptyBadge, int& itcont,
               DuplicatePassSink& sink);

// The badges in use in the branch (cdsCrachaFilial), held for one run.
class BranchBadges {
 public:
  void add(std::string_view badge, std::string_view client, std::string_view consumer);
  // True when the badge is held in the branch by another client or another consumer; a holder
  // with the same client and consumer code is this consumer itself. Exact comparisons.
  bool heldByOther(std::string_view badge, std::string_view client,
                   std::string_view consumer) const;
  // Whether anyone in the branch holds the badge: when not, heldByOther is false whoever asks.
  bool held(std::string_view badge) const { return holders_.find(badge) != holders_.end(); }

 private:
  struct Holder {
    std::string client, consumer;
  };
  // Looked up by views of the rows' badges, without a copy per row.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<Holder>, TextHash, std::equal_to<>> holders_;
};

}  // namespace ci::import
