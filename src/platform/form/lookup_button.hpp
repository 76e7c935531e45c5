#pragma once
// A lookup button (TBtnPesquisa): tied to an edit, it lists the rows of a table for a person to
// pick one. Clicking it does not take the focus. A click runs, in order:
//   1. OnBeforePesq(sender, proceed) with proceed true; the list opens only if it stays true
//      (the handler typically refreshes the table here);
//   2. an empty (or closed) table: the empty-list text is shown as a notice, nothing is picked;
//   3. the host's pick list (title, the table's visible fields); no pick: nothing more;
//   4. the picked row becomes the table's current row, then OnAfterPesq(sender) runs.
#include <functional>
#include <string>
#include <string_view>

#include "platform/form/control.hpp"

namespace ci {

class Dataset;

class LookupButton : public Control {
 public:
  LookupButton(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::LookupButton) {}

  Control* associate() const { return associate_; }
  void setAssociate(Control* edit) { associate_ = edit; }
  const std::string& title() const { return title_; }
  void setTitle(std::string_view title) { title_ = title; }
  Dataset* dataSource() const { return data_; }
  void setDataSource(Dataset* table) { data_ = table; }
  const std::string& emptyError() const { return emptyError_; }
  void setEmptyError(std::string_view text) { emptyError_ = text; }

  std::function<void(Control* sender, bool& proceed)> OnBeforePesq;
  NotifyEvent OnAfterPesq;

  void click() override;

 private:
  Control* associate_ = nullptr;
  std::string title_;
  Dataset* data_ = nullptr;
  std::string emptyError_;
};

}  // namespace ci
