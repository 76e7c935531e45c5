#include "platform/form/form.hpp"

#include <algorithm>

#include "platform/error.hpp"
#include "platform/form/menu.hpp"

namespace ci {

Form::Form(std::string name) : Control(nullptr, std::move(name), ControlKind::Form) {
  form_ = this;
  visible_ = false;  // shown by show()
}

Form::~Form() = default;

bool Form::exiting(const Control* control) const {
  return std::find(exiting_.begin(), exiting_.end(), control) != exiting_.end();
}

// Where a move that ended early leaves the focus: on fallback when no other move took over, and
// never on a container (a nested move that failed half-way may have stopped on one).
void Form::settle(unsigned serial, Control* fallback) {
  if (moveSerial_ == serial || !focus_ || !focus_->takesFocus()) focus_ = fallback;
  notify(*this, Property::Focus);
}

bool Form::setFocus(Control& target) {
  if (target.form_ != this)
    throw Error("o controle '" + target.name() + "' não está no formulário '" + name() + "'");
  if (&target == focus_) return true;
  if (!target.canFocus()) return false;

  const unsigned serial = ++moveSerial_;
  Control* const old = focus_;

  // The lowest container holding both the old position and the target; the form when nothing
  // held the focus yet. It is neither left nor entered.
  Control* common = this;
  for (Control* c = &target; c; c = c->parent_) {
    bool holdsOld = false;
    for (Control* o = old; o; o = o->parent_)
      if (o == c) holdsOld = true;
    if (holdsOld) {
      common = c;
      break;
    }
  }

  for (Control* c = old; c && c != common; c = c->parent_) {
    // A control whose exit is already running (an outer move) is not left a second time.
    if (exiting(c)) {
      focus_ = c->parent_;
      continue;
    }
    exiting_.push_back(c);
    try {
      c->leaving();
      if (c->OnExit) c->OnExit(c);
    } catch (...) {
      exiting_.erase(std::find(exiting_.begin(), exiting_.end(), c));
      // The move is cancelled: the focus stays where it was, or where the handler put it.
      settle(serial, old);
      throw;
    }
    exiting_.erase(std::find(exiting_.begin(), exiting_.end(), c));
    // The handler moved the focus itself: its move decides where the focus ends.
    if (moveSerial_ != serial) {
      settle(serial, old);
      return focus_ == &target;
    }
    focus_ = c->parent_;
  }

  // An exit handler may have disabled or hidden the target.
  if (!target.canFocus()) {
    focus_ = old;
    notify(*this, Property::Focus);
    return false;
  }

  std::vector<Control*> entered;
  for (Control* c = &target; c && c != common; c = c->parent_) entered.push_back(c);
  std::reverse(entered.begin(), entered.end());
  for (Control* c : entered) {
    focus_ = c;
    try {
      if (c->OnEnter) c->OnEnter(c);
    } catch (...) {
      // The focus has arrived; only the remaining enter handlers are skipped.
      settle(serial, &target);
      throw;
    }
    if (moveSerial_ != serial) {
      settle(serial, &target);
      return focus_ == &target;
    }
  }
  focus_ = &target;
  notify(*this, Property::Focus);
  return true;
}

namespace {

void collectTabStops(const Control& container, std::vector<Control*>& out) {
  std::vector<Control*> children = container.children();
  std::stable_sort(children.begin(), children.end(), [](const Control* a, const Control* b) {
    return a->tabOrder() < b->tabOrder();
  });
  for (Control* c : children) {
    if (!c->enabled() || !c->visible()) continue;
    if (c->isContainer())
      collectTabStops(*c, out);
    else if (c->takesFocus() && c->tabStop())
      out.push_back(c);
  }
}

}  // namespace

std::vector<Control*> Form::tabSequence() const {
  std::vector<Control*> out;
  collectTabStops(*this, out);
  return out;
}

bool Form::focusNext(bool backwards) {
  const std::vector<Control*> seq = tabSequence();
  if (seq.empty()) return false;
  const auto n = static_cast<long>(seq.size());
  const auto at = std::find(seq.begin(), seq.end(), focus_);
  long next = 0;
  if (at == seq.end())
    next = backwards ? n - 1 : 0;
  else
    next = ((at - seq.begin()) + (backwards ? n - 1 : 1)) % n;
  return setFocus(*seq[static_cast<std::size_t>(next)]);
}

EventOutcome Form::dispatch(const std::function<void()>& event) {
  try {
    event();
    return EventOutcome::Done;
  } catch (const Abort&) {
    return EventOutcome::Abandoned;
  } catch (const std::exception& e) {
    if (!host_) throw;
    host_->reportError(e.what());
    return EventOutcome::Failed;
  } catch (...) {
    if (!host_) throw;
    host_->reportError("falha desconhecida: o evento terminou com uma exceção sem mensagem");
    return EventOutcome::Failed;
  }
}

void Form::show() {
  if (host_) host_->formShowing(*this);
  setVisible(true);
  setWindowState(WindowState::Normal);
  activate();
}

void Form::activate() {
  if (active_) return;
  active_ = true;
  if (OnActivate) OnActivate(this);
}

CloseAction Form::close() {
  CloseAction action = CloseAction::Hide;
  if (OnClose) OnClose(this, action);
  if (action == CloseAction::None) return action;
  active_ = false;
  setVisible(false);
  if (action == CloseAction::Free) released_ = true;
  return action;
}

void Form::setWindowState(WindowState state) {
  if (state == windowState_) return;
  windowState_ = state;
  notify(*this, Property::WindowState);
}

int Form::subscribe(Listener listener) {
  listeners_.emplace_back(nextToken_, std::move(listener));
  return nextToken_++;
}

void Form::unsubscribe(int token) {
  std::erase_if(listeners_, [token](const auto& l) { return l.first == token; });
}

void Form::notify(Control& control, Property property) {
  // A listener may subscribe or unsubscribe while being told: walk a copy.
  const auto listeners = listeners_;
  for (const auto& l : listeners) l.second(control, property);
}

void Form::forget(Control* control) {
  if (focus_ == control || (focus_ && focus_->isInside(*control))) focus_ = nullptr;
}

namespace {

Control* find(const Control& c, std::string_view name) {
  for (Control* child : c.children()) {
    if (child->name() == name) return child;
    if (Control* found = find(*child, name)) return found;
  }
  return nullptr;
}

void walk(const Control& c, const std::function<void(Control&)>& visit) {
  for (Control* child : c.children()) {
    visit(*child);
    walk(*child, visit);
  }
}

}  // namespace

Control* Form::findControl(std::string_view name) const { return find(*this, name); }

void Form::forEachControl(const std::function<void(Control&)>& visit) const { walk(*this, visit); }

MenuItem* Form::findShortcut(std::string_view shortcut) const {
  MenuItem* found = nullptr;
  walk(*this, [&](Control& c) {
    if (found || c.kind() != ControlKind::MenuItem) return;
    auto& item = static_cast<MenuItem&>(c);
    if (item.shortcut() == shortcut && item.enabledInContext()) found = &item;
  });
  return found;
}

}  // namespace ci
