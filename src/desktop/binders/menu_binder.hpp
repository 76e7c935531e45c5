#pragma once
// A window's main menu as Qt menus: a QMenu per top-level entry, a QAction per command with its
// shortcut shown beside the caption, enabled, visible and checked as the model has them.
// Triggering an action clicks its item through ci::Person. The shortcut is shown, not
// registered: the view's own key handling runs it, so it works wherever the focus is inside the
// window and only there.
//
// Calls: create(parent) once, which makes the menus as children of parent; then sync(item,
// property) for every change of a menu item that the model announces.
#include <QObject>
#include <unordered_map>
#include <vector>

#include "platform/form/menu.hpp"
#include "platform/form/person.hpp"

class QAction;
class QMenu;
class QWidget;

namespace ci::desktop {

class MenuBinder : public QObject {
 public:
  MenuBinder(MainMenu& menu, Person& person) : menu_(menu), person_(person) {}

  void create(QWidget* parent);
  // False when the item is none of this menu's commands.
  bool sync(const Control& item, Property property);

  // The top-level entries that hold commands, for the host's menu bar.
  const std::vector<QMenu*>& menus() const { return menus_; }
  // The action of a command of this menu; nullptr for anything else.
  QAction* action(const Control& item) const;

 private:
  void addCommands(MenuItem& entry, QMenu& menu);

  MainMenu& menu_;
  Person& person_;
  std::vector<QMenu*> menus_;
  std::unordered_map<const Control*, QAction*> actions_;
};

}  // namespace ci::desktop
