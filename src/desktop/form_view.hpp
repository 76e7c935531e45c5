#pragma once
// The Qt rendering of a window model: one widget per control, in its place and size, with its
// caption, colours, font and hint; the window's menu as actions; the window itself as a child
// window of the host's window area. The model stays the only description and the only state:
// property changes of the model update the widgets, and what a person does to a widget goes to
// the model through ci::Person (focus moves, typing, clicks, keys, shortcuts), never straight
// into a widget's own state. Each control's widget is made and kept in step by the binder of
// its kind (binders/); the view owns the frame, the layout, the focus and the keys.
#include <QObject>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/binders/control_binder.hpp"
#include "platform/form/form.hpp"
#include "platform/form/person.hpp"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QWidget;

namespace ci::desktop {

class MenuBinder;

class FormView : public QObject, private BinderContext {
 public:
  // Builds the widgets. With an area, the window is a child window of it; without, a
  // top-level window.
  FormView(Form& form, QMdiArea* area);
  ~FormView() override;
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  Form& form() const override { return form_; }
  Person& person() override { return person_; }
  // The client area, and the frame around it (the child window or the top-level window).
  QWidget* content() const { return content_; }
  QWidget* frame() const;
  QMdiSubWindow* subWindow() const { return sub_; }

  QWidget* widgetFor(const Control& control) const override;
  QWidget* widget(std::string_view controlName) const;
  Control* controlFor(const QObject* widget) const;
  QAction* action(std::string_view menuItemName) const;
  // The window's top-level menu entries that hold commands, for the host's menu bar.
  const std::vector<QMenu*>& menus() const { return menus_; }

  // Shows the frame and brings it to the front.
  void present();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build(Control& control, QWidget* parent);
  void track(Control& control, QWidget* widget);
  void update(Control& control, Property property);
  void syncFrame(Property property);
  void syncShared(Control& control, QWidget& widget, Property property);
  void applyLook(Control& control);
  void relayout(const Control& container) override;
  void watch(QObject& object, Control& control) override;
  void syncFocus();
  ControlBinder* binderFor(const Control& control) const;
  bool handleKey(ControlBinder& binder, QEvent* event);
  void pressTab(Control& control, bool backwards) override;

  Form& form_;
  Person person_;
  QMdiSubWindow* sub_ = nullptr;
  QWidget* content_ = nullptr;
  int token_ = 0;
  bool closingFromModel_ = false;
  std::unordered_map<const Control*, std::unique_ptr<ControlBinder>> binders_;
  std::unordered_map<const Control*, QWidget*> widgets_;
  std::unordered_map<const QObject*, Control*> controls_;
  std::vector<std::unique_ptr<MenuBinder>> menuBinders_;
  std::vector<QMenu*> menus_;  // owned by content_
};

// The shortcut text of a key press as menu items write it ("Ctrl+C", "Ctrl+Enter"); empty when
// the key is no shortcut.
std::string shortcutText(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace ci::desktop
