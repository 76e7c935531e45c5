#pragma once
// Who hears about a table's changes, and the display-suspension counter that holds the news
// back. subscribe() returns the token that unsubscribe() takes; the table calls notify() at
// each change, which does nothing while no one listens or display updates are suspended.
// suspend() and resume() nest: when resume() reports that the last suspension ended, the table
// sends one DataChanged for everything that went unsaid.
#include <utility>
#include <vector>

#include "platform/dataset.hpp"

namespace ci::detail {

class ChangeNotifier {
 public:
  int subscribe(Dataset::Listener listener);
  void unsubscribe(int token);

  void notify(DatasetChange change) {
    if (!heard()) [[likely]]
      return;
    notifyListeners(change);
  }
  // Whether a change now would reach a listener.
  bool heard() const { return !listeners_.empty() && suspended_ == 0; }

  void suspend() { ++suspended_; }
  // True when this ended the last suspension; an unmatched resume() does nothing.
  bool resume() {
    if (suspended_ == 0) return false;
    return --suspended_ == 0;
  }
  bool suspended() const { return suspended_ > 0; }

 private:
  void notifyListeners(DatasetChange change);

  int suspended_ = 0;
  std::vector<std::pair<int, Dataset::Listener>> listeners_;
  int nextToken_ = 1;
};

}  // namespace ci::detail
