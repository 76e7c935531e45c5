#include "platform/detail/dataset_change_notifier.hpp"

#include <algorithm>

namespace ci::detail {

int ChangeNotifier::subscribe(Dataset::Listener listener) {
  const int token = nextToken_++;
  listeners_.emplace_back(token, std::move(listener));
  return token;
}

void ChangeNotifier::unsubscribe(int token) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [&](const auto& x) { return x.first == token; }),
                   listeners_.end());
}

// A listener may subscribe or unsubscribe while it is told: the round goes over a copy.
void ChangeNotifier::notifyListeners(DatasetChange change) {
  const auto copy = listeners_;
  for (const auto& l : copy) l.second(change);
}

}  // namespace ci::detail
