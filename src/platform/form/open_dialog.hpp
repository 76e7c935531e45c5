#pragma once
// The open-file dialog component: its settings, and execute(), which asks the host.
#include <string>
#include <string_view>

#include "platform/form/control.hpp"

namespace ci {

class OpenDialog : public Control {
 public:
  OpenDialog(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::OpenDialog) {
    setVisible(false);
  }

  const std::string& title() const { return title_; }
  void setTitle(std::string_view v) { title_ = v; }
  const std::string& filter() const { return filter_; }
  void setFilter(std::string_view v) { filter_ = v; }
  const std::string& defaultExt() const { return defaultExt_; }
  void setDefaultExt(std::string_view v) { defaultExt_ = v; }
  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string_view v) { fileName_ = v; }

  // Shows the dialog through the form's host. True when a file was chosen: fileName() is then
  // its full path. Throws Error when the window has no host.
  bool execute();

 private:
  std::string title_, filter_, defaultExt_, fileName_;
};

}  // namespace ci
