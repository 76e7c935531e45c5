#pragma once
// The window model: the root of a tree of controls, the focus, the one event dispatcher, the
// window's lifecycle (show, activate, close) and the listeners that hosts bind their views to.
//
// Focus: moving it from A to B runs OnExit of A and of the containers that lose it, innermost
// first, then OnEnter of the containers that gain it and of B, outermost first (the common
// container of A and B is neither left nor entered). An exception from an OnExit handler
// cancels the move and propagates: the focus stays on A, or where the handler itself put it.
// A handler that moves the focus during a move ends the outer move: its own move decides.
// A control whose exit is running is not left again by such a nested move.
//
// Events: everything a person does reaches the handlers through dispatch(), which ends an event
// silently on Abort and hands any other exception's message to the host's error report.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/form/control.hpp"
#include "platform/form/form_host.hpp"

namespace ci {

class Dataset;
class MenuItem;

enum class EventOutcome {
  Done,       // the handlers ran to their end
  Abandoned,  // a handler abandoned silently (Abort), possibly after showing a message
  Failed,     // a handler failed; the host reported the error
  Ignored,    // the control could not take the action (disabled, hidden, not focusable)
};

enum class WindowState { Normal, Minimized, Maximized };
// What closing does with the window: nothing, hide it, or release it (the owner destroys it
// once the event is over).
enum class CloseAction { None, Hide, Free };

class Form : public Control {
 public:
  explicit Form(std::string name);
  ~Form() override;

  void setHost(FormHost* host) { host_ = host; }
  FormHost* host() const { return host_; }

  // The control that holds the focus; while a move runs, possibly a container.
  Control* focused() const { return focus_; }
  // Moves the focus (see the file comment). Returns false, and changes nothing, when the target
  // cannot take the focus. Exceptions of the exit and enter handlers propagate.
  bool setFocus(Control& target);
  // The next (or previous) control in tab order that can take the focus and is a tab stop.
  bool focusNext(bool backwards = false);
  std::vector<Control*> tabSequence() const;

  // Runs one event; see EventOutcome. With no host to report to, a failure propagates.
  EventOutcome dispatch(const std::function<void()>& event);

  // Lifecycle. show() makes the window visible and active (OnActivate runs when it becomes
  // active); errors of the handlers propagate to the caller.
  void show();
  void activate();
  void deactivate() { active_ = false; }
  bool active() const { return active_; }
  // Runs OnClose with the action Hide; unless the handler says None the window is hidden.
  CloseAction close();
  bool released() const { return released_; }
  WindowState windowState() const { return windowState_; }
  void setWindowState(WindowState state);

  NotifyEvent OnActivate;
  std::function<void(Control* sender, CloseAction& action)> OnClose;

  // Property listeners: every property change of every control of the window.
  using Listener = std::function<void(Control& control, Property property)>;
  int subscribe(Listener listener);
  void unsubscribe(int token);

  // Looking controls up by name, and walking them (depth-first, in creation order).
  Control* findControl(std::string_view name) const;
  void forEachControl(const std::function<void(Control&)>& visit) const;
  // The enabled menu item with that shortcut text ("Ctrl+C"), or null.
  MenuItem* findShortcut(std::string_view shortcut) const;

  // The window's tables by name, for the modules that are handed the window (the log report).
  void registerDataset(Dataset& table);
  Dataset* findDataset(std::string_view name) const;

 private:
  friend class Control;
  void notify(Control& control, Property property);
  void forget(Control* control);
  bool exiting(const Control* control) const;
  void settle(unsigned serial, Control* fallback);

  FormHost* host_ = nullptr;
  Control* focus_ = nullptr;
  std::vector<const Control*> exiting_;
  unsigned moveSerial_ = 0;
  bool active_ = false;
  bool released_ = false;
  WindowState windowState_ = WindowState::Normal;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextToken_ = 1;
  std::vector<Dataset*> datasets_;
};

}  // namespace ci
