/*
 * Finds repeated keys in rows already arranged by key and reports them through a sink. Both passes
 * compare a position only with the one before, so equal keys must be neighbours. They share the
 * counter itcont with repetition: 1 means the current key has not repeated yet. BranchBadges
 * separately answers whether someone else holds a badge.
 */
#include "consumer_import/checking/duplicate_passes.hpp"

namespace ci::import {
namespace {

// One repetition of the snapshot's key: the first repetition of a key also logs the row before
// (its first member), each repetition logs and marks the current row and the one before.
void repetition(std::size_t pos, std::string_view key, int& itcont, DuplicatePassSink& sink) {
  // With equal keys at positions 4, 5 and 6, position 5 logs 4 and 5 and raises the flags;
  // position 6 finds itcont at 2 and logs only itself.
  if (itcont == 1) {
    sink.logRow(pos - 1, key);
    sink.raiseFlags();
  }
  ++itcont;
  sink.logRow(pos, key);
  sink.markInvalid(pos);
}

}  // namespace

void KeyColumn::reserve(std::size_t rows, std::size_t bytes) {
  ends_.reserve(rows);
  bytes_.reserve(bytes);
}

void KeyColumn::push_back(std::string_view key) {
  bytes_.append(key);
  // Keys "12", "" and "7" give the ends 2, 2 and 3: an empty key repeats the previous end.
  ends_.push_back(bytes_.size());
}

void ClientList::reset(std::string_view first) {
  listed_.clear();
  list_.assign(first);
  list_ += '_';
  listed_.emplace(first);
}

void ClientList::add(std::string_view code) {
  // Membership is by whole code, so "2" is listed after "12" although "12_" contains it.
  if (!listed_.emplace(code).second) return;
  list_.append(code);
  list_ += '_';
}

void consumerCodePass(const KeyColumn& clients, const KeyColumn& consumers, bool clientFromFile,
                      int& itcont, std::string& stListaCliente, DuplicatePassSink& sink) {
  itcont = 1;
  const std::size_t n = clients.size();
  if (n == 0) return;
  ClientList list(stListaCliente);
  sink.checkRow(0);
  list.reset(clients[0]);
  for (std::size_t pos = 1; pos < n; ++pos) {
    sink.checkRow(pos);
    if (clients[pos] == clients[pos - 1] && consumers[pos] == consumers[pos - 1])
      repetition(pos, "Cod_Duplicado", itcont, sink);
    else
      itcont = 1;
    // Comparing with the neighbour first spares a set lookup for consecutive rows of one client.
    if (clientFromFile && clients[pos] != clients[pos - 1]) list.add(clients[pos]);
  }
}

void badgePass(const KeyColumn& badges, const std::vector<bool>& emptyBadge, int& itcont,
               DuplicatePassSink& sink) {
  itcont = 1;
  const std::size_t n = badges.size();
  if (n == 0) return;
  sink.checkBranchBadge(0);
  for (std::size_t pos = 1; pos < n; ++pos) {
    // Empty badges do not count as repetitions, but their rows still get the branch check below.
    if (!emptyBadge[pos]) {
      if (badges[pos] == badges[pos - 1])
        repetition(pos, "Cracha_Duplicado", itcont, sink);
      else
        itcont = 1;
    }
    sink.checkBranchBadge(pos);
  }
}

void BranchBadges::add(std::string_view badge, std::string_view client, std::string_view consumer) {
  auto it = holders_.find(badge);
  if (it == holders_.end()) it = holders_.emplace(std::string(badge), std::vector<Holder>{}).first;
  it->second.push_back(Holder{std::string(client), std::string(consumer)});
}

bool BranchBadges::heldByOther(std::string_view badge, std::string_view client,
                               std::string_view consumer) const {
  const auto it = holders_.find(badge);
  if (it == holders_.end()) return false;
  // If client 1, consumer 10 is the sole holder, that pair gets false and consumer 11 gets true.
  for (const Holder& h : it->second)
    if (h.client != client || h.consumer != consumer) return true;
  return false;
}

}  // namespace ci::import
