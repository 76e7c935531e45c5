// The main menu's entries and commands as QMenus and QActions.
#include "desktop/binders/menu_binder.hpp"

#include <QAction>
#include <QMenu>

#include "desktop/qt_text.hpp"

namespace ci::desktop {

void MenuBinder::create(QWidget* parent) {
  for (Control* top : menu_.children()) {
    auto& entry = static_cast<MenuItem&>(*top);
    auto* menu = new QMenu(qs(entry.caption()), parent);
    addCommands(entry, *menu);
    // An entry without commands (a placeholder) has nothing to offer in the host's bar.
    bool hasCommands = false;
    for (Control* item : entry.children())
      if (item->visible() && !static_cast<MenuItem*>(item)->isSeparator()) hasCommands = true;
    // Visibility and enabled state are read once, here, to choose what menus_ offers the host. An
    // entry left out still has its QMenu, owned by parent, and its commands stay in actions_.
    if (hasCommands && entry.enabled()) menus_.push_back(menu);
  }
}

void MenuBinder::addCommands(MenuItem& entry, QMenu& menu) {
  for (Control* child : entry.children()) {
    auto& item = static_cast<MenuItem&>(*child);
    if (item.isSeparator()) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(QString());
    // Recorded before the sync below, which finds the action through this map; in the other order
    // sync would return false and the text would stay empty.
    actions_[&item] = a;
    sync(item, Property::Caption);
    a->setEnabled(item.enabled());
    a->setVisible(item.visible());
    connect(a, &QAction::triggered, this, [this, &item] { person_.click(item); });
  }
}

bool MenuBinder::sync(const Control& control, Property property) {
  QAction* a = action(control);
  // Top-level entries and separators are never put in actions_, so a change to one of them ends
  // here with false.
  if (!a) return false;
  const auto& item = static_cast<const MenuItem&>(control);
  switch (property) {
    case Property::Caption:
    case Property::Shortcut:
      // Qt shows what follows a tab in the menu's shortcut column: caption "Abrir" with shortcut
      // "F3" becomes "Abrir", a tab, "F3".
      a->setText(qs(item.caption()) +
                 (item.shortcut().empty() ? QString() : "\t" + qs(item.shortcut())));
      break;
    case Property::Enabled:
      a->setEnabled(item.enabled());
      break;
    case Property::Visible:
      a->setVisible(item.visible());
      break;
    case Property::Checked:
      // Checkable follows checked, so an unchecked item shows no empty check box.
      a->setCheckable(item.checked());
      a->setChecked(item.checked());
      break;
    default:
      break;
  }
  return true;
}

QAction* MenuBinder::action(const Control& item) const {
  const auto it = actions_.find(&item);
  return it == actions_.end() ? nullptr : it->second;
}

}  // namespace ci::desktop
