#pragma once
// A display of one field of a table's current row (data-bound edit). It reads the table when
// asked, so it always shows the current row; clear() blanks it until the table changes (scrolls,
// reloads, posts). The table must outlive the control or be detached (setDataSource(nullptr)):
// declare a window's tables before its controls.
#include <string>
#include <string_view>

#include "platform/form/control.hpp"

namespace ci {

class Dataset;

class DBEdit : public Control {
 public:
  DBEdit(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::DBEdit) {}
  ~DBEdit() override;

  Dataset* dataSource() const { return data_; }
  void setDataSource(Dataset* table);
  const std::string& dataField() const { return field_; }
  void setDataField(std::string_view field);

  // The field's text in the current row; empty when the table is closed or empty, has no such
  // field, or the display was cleared since the table last changed.
  std::string text() const;
  void clear();

 private:
  void attach(Dataset* table);
  Dataset* data_ = nullptr;
  int token_ = 0;
  std::string field_;
  bool cleared_ = false;
};

}  // namespace ci
