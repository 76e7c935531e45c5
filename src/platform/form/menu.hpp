#pragma once
// A window's menu: the main menu component and its items. Items nest (a top-level entry holds
// the commands); a separator is an item with the caption "-". The caption carries its
// accelerator as "&" before the letter; the shortcut is the text of the key ("Ctrl+C").
// The group index places a top-level entry when the window's menu merges into the host's.
#include <string>
#include <string_view>

#include "platform/form/control.hpp"

namespace ci {

class MainMenu : public Control {
 public:
  MainMenu(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::MainMenu) {}
};

class MenuItem : public Control {
 public:
  MenuItem(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::MenuItem) {}

  bool isSeparator() const { return caption() == "-"; }
  const std::string& shortcut() const { return shortcut_; }
  void setShortcut(std::string_view text);
  int groupIndex() const { return groupIndex_; }
  void setGroupIndex(int index) { groupIndex_ = index; }
  bool checked() const { return checked_; }
  void setChecked(bool checked);
  // The caption without its accelerator mark ("&Carregar Dados" -> "Carregar Dados").
  std::string plainCaption() const;
  // The accelerator letter, or 0.
  char accelerator() const;

 private:
  std::string shortcut_;
  int groupIndex_ = 0;
  bool checked_ = false;
};

}  // namespace ci
