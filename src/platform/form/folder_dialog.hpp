#pragma once
// The folder dialog component: its settings, and execute(), which asks the host.
#include <string>
#include <string_view>

#include "platform/form/control.hpp"

namespace ci {

class FolderDialog : public Control {
 public:
  FolderDialog(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::FolderDialog) {
    setVisible(false);
  }

  const std::string& title() const { return title_; }
  void setTitle(std::string_view v) { title_ = v; }
  // The folder the dialog opens in, and after a choice the folder chosen.
  const std::string& folder() const { return folder_; }
  void setFolder(std::string_view v) { folder_ = v; }

  // Shows the dialog through the form's host. True when a folder was chosen: folder() is then
  // its path. Throws Error when the window has no host.
  bool execute();

 private:
  std::string title_, folder_;
};

}  // namespace ci
