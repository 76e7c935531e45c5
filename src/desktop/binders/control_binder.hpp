#pragma once
// The binding of one control of a window model to the Qt widget that shows it: one binder per
// control kind, each in a file of its own beside this one and listed in binder_registry.cpp
// (the main menu, which takes no place among the widgets, has menu_binder.hpp instead).
// The model stays the only state: a binder copies the model's state into its widget when the
// model announces a change, and forwards what a person does to the widget to the model through
// ci::Person, never into the widget's own state.
//
// The view (FormView) calls a binder in this order:
//   1. create(parent), once, right after the registry made the binder: makes the widget as a
//      child of parent, connects the widget's signals to the model and returns the widget. The
//      view then gives it its focus policy and name, and filters its events.
//   2. sync(property) for each property a new widget takes from the model (FormView::build lists
//      them), before the binders of the control's children are made; from then on once for
//      every change of the control that the model announces. What every widget shares (enabled,
//      visible, place, font and colours, the hint as tooltip) the view has applied already;
//      sync applies what is the kind's own. The view's Syncing guard is held meanwhile, so the
//      signals the widget raises are not taken for a person's actions.
//   3. keyPressed(), tabPressed() and doubleClicked() as a person works the widget, from the
//      view's event filter, which has moved the model's focus first where a press asks for it.
//   4. The destructor, while the widgets still exist: the view destroys its binders first. A
//      binder is the context of the connections it makes, so they end with it.
#include <QObject>
#include <memory>

#include "platform/form/control.hpp"
#include "platform/form/form.hpp"
#include "platform/form/person.hpp"

class QWidget;

namespace ci::desktop {

// What a binder may use of the view that holds it.
class BinderContext {
 public:
  // Held while the view changes widgets itself, so that the signals those changes raise are not
  // taken for a person's actions. Nests.
  class Syncing {
   public:
    explicit Syncing(BinderContext& context) : context_(context) { ++context_.syncing_; }
    ~Syncing() { --context_.syncing_; }
    Syncing(const Syncing&) = delete;
    Syncing& operator=(const Syncing&) = delete;

   private:
    BinderContext& context_;
  };
  bool syncing() const { return syncing_ > 0; }

  virtual Form& form() const = 0;
  virtual Person& person() = 0;
  // The widget of a control of the window; nullptr when it has none.
  virtual QWidget* widgetFor(const Control& control) const = 0;
  // Places the container's children again (a size, a caption or a bevel changed).
  virtual void relayout(const Control& container) = 0;
  // The events of another widget of the control's own (a view's viewport) go to the control as
  // its widget's do.
  virtual void watch(QObject& object, Control& control) = 0;
  // Tab (Shift+Tab) pressed inside the control's widget, in a widget of its own (a cell's
  // editor): the view handles it as a Tab on the control's widget.
  virtual void pressTab(Control& control, bool backwards) = 0;

 public:
  BinderContext(const BinderContext&) = delete;
  BinderContext& operator=(const BinderContext&) = delete;

 protected:
  BinderContext() = default;
  ~BinderContext() = default;

 private:
  int syncing_ = 0;
};

class ControlBinder : public QObject {
 public:
  Control& control() const { return control_; }

  virtual QWidget* create(QWidget* parent) = 0;
  virtual void sync(Property property) = 0;

  // A key a person pressed on the widget, as a virtual key (keys::), that is neither Tab nor a
  // menu shortcut: true when the model took it, false to leave it to the widget. By default the
  // control's OnKeyDown sees it, and takes it by setting it to 0.
  virtual bool keyPressed(int key, ShiftState shift);
  // Tab (Shift+Tab when backwards) pressed on the widget: by default the focus moves on in the
  // model's tab order.
  virtual void tabPressed(bool backwards);
  // A double click on the widget, once the press has moved the model's focus there.
  virtual void doubleClicked() {}

 protected:
  ControlBinder(Control& control, BinderContext& context) : control_(control), context_(context) {}
  BinderContext& context() const { return context_; }

 private:
  Control& control_;
  BinderContext& context_;
};

}  // namespace ci::desktop
