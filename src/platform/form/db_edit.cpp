/*
 * Passes each change of the bound table on as a Text notice and stores no value, so text() reads
 * the field afresh on every call. Rebinding and destruction both go through attach(), which keeps
 * subscription and pointer in step.
 */
#include "platform/form/db_edit.hpp"

#include "platform/dataset.hpp"

namespace ci {

DBEdit::~DBEdit() { attach(nullptr); }

void DBEdit::attach(Dataset* table) {
  // The callback captures this, so the old subscription has to end before the pointer is replaced
  // or the control dies.
  if (data_ && token_) data_->unsubscribe(token_);
  data_ = table;
  token_ = 0;
  if (data_) {
    token_ = data_->subscribe([this](DatasetChange) {
      cleared_ = false;
      changed(Property::Text);
    });
  }
}

void DBEdit::setDataSource(Dataset* table) {
  if (table == data_) return;
  attach(table);
  cleared_ = false;
  changed(Property::DataSource);
}

void DBEdit::setDataField(std::string_view field) {
  if (field == field_) return;
  field_ = field;
  cleared_ = false;
  changed(Property::DataSource);
}

std::string DBEdit::text() const {
  if (cleared_ || !data_ || !data_->active() || data_->isEmpty()) return {};
  const int f = data_->findField(field_);
  if (f < 0) return {};
  return data_->value(f).asText();
}

void DBEdit::clear() {
  if (cleared_) return;
  cleared_ = true;
  changed(Property::Text);
}

}  // namespace ci
