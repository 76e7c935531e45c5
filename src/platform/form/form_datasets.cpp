// The window's table registry, apart from form.cpp so that a window without tables does not
// need the table library.
#include <algorithm>

#include "platform/dataset.hpp"
#include "platform/form/form.hpp"

namespace ci {

void Form::registerDataset(Dataset& table) {
  if (std::find(datasets_.begin(), datasets_.end(), &table) == datasets_.end())
    datasets_.push_back(&table);
}

Dataset* Form::findDataset(std::string_view name) const {
  for (Dataset* d : datasets_)
    if (d->name() == name) return d;
  return nullptr;
}

}  // namespace ci
