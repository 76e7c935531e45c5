// The view of a window model: the frame, the layout of the widgets, the focus and a person's
// keys. The widgets themselves are made and kept in step by the binders of their kinds.
#include "desktop/form_view.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <algorithm>

#include "desktop/align_layout.hpp"
#include "desktop/binders/binder_registry.hpp"
#include "desktop/binders/menu_binder.hpp"
#include "desktop/qt_text.hpp"
#include "platform/form/menu.hpp"

namespace ci::desktop {

namespace {

// The desktop's colours for the model's colour roles: the info-tip yellow of input fields and
// the button face of display-only ones.
const QColor kInputColor(255, 255, 225);
const QColor kDisplayOnlyColor(212, 208, 200);

int virtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Backspace:
      return keys::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return keys::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return keys::Return;
    case Qt::Key_Escape:
      return keys::Escape;
    case Qt::Key_PageUp:
      return keys::PageUp;
    case Qt::Key_PageDown:
      return keys::PageDown;
    case Qt::Key_End:
      return keys::End;
    case Qt::Key_Home:
      return keys::Home;
    case Qt::Key_Left:
      return keys::Left;
    case Qt::Key_Up:
      return keys::Up;
    case Qt::Key_Right:
      return keys::Right;
    case Qt::Key_Down:
      return keys::Down;
    case Qt::Key_Insert:
      return keys::Insert;
    case Qt::Key_Delete:
      return keys::Delete;
    case Qt::Key_F2:
      return keys::F2;
    default:
      return 0;
  }
}

ShiftState shiftOf(Qt::KeyboardModifiers m) {
  return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier),
          m.testFlag(Qt::AltModifier)};
}

}  // namespace

std::string shortcutText(int qtKey, Qt::KeyboardModifiers m) {
  std::string key;
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    key = std::string(1, static_cast<char>('A' + (qtKey - Qt::Key_A)));
  else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    key = std::string(1, static_cast<char>('0' + (qtKey - Qt::Key_0)));
  else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
    // A char, not "F": GCC 12 warns wrongly (-Wrestrict, its bug 105651) about a string literal
    // put before a string.
    key = 'F' + std::to_string(qtKey - Qt::Key_F1 + 1);
  else if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
    key = "Enter";
  else if (qtKey == Qt::Key_Delete)
    key = "Del";
  else if (qtKey == Qt::Key_Insert)
    key = "Ins";
  else
    return {};
  const bool fkey = key.size() > 1 && key[0] == 'F' && key != "Enter";
  if (!m.testFlag(Qt::ControlModifier) && !m.testFlag(Qt::AltModifier) && !fkey) return {};
  std::string text;
  if (m.testFlag(Qt::ShiftModifier)) text += "Shift+";
  if (m.testFlag(Qt::ControlModifier)) text += "Ctrl+";
  if (m.testFlag(Qt::AltModifier)) text += "Alt+";
  return text + key;
}

FormView::FormView(Form& form, QMdiArea* area) : form_(form), person_(form) {
  content_ = new QWidget;
  content_->setFixedSize(form.bounds().width, form.bounds().height);
  QFont base = content_->font();
  base.setPointSize(8);
  content_->setFont(base);
  track(form, content_);
  for (Control* child : form.children()) {
    if (child->kind() == ControlKind::MainMenu) {
      auto& menu = *menuBinders_.emplace_back(
          std::make_unique<MenuBinder>(static_cast<MainMenu&>(*child), person_));
      menu.create(content_);
      menus_.insert(menus_.end(), menu.menus().begin(), menu.menus().end());
      continue;
    }
    build(*child, content_);
  }
  relayout(form);

  if (area) {
    sub_ = new QMdiSubWindow;
    sub_->setWidget(content_);
    sub_->setAttribute(Qt::WA_DeleteOnClose, false);
    // A fixed single border: the window keeps the size it was designed for.
    sub_->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    area->addSubWindow(sub_);
    sub_->adjustSize();
    sub_->setFixedSize(sub_->size());
    sub_->move(form.bounds().left, form.bounds().top);
    sub_->installEventFilter(this);
  } else {
    content_->installEventFilter(this);
  }
  frame()->setWindowTitle(qs(form.caption()));

  token_ = form.subscribe([this](Control& c, Property p) { update(c, p); });
}

FormView::~FormView() {
  form_.unsubscribe(token_);
  // The binders go first, while their widgets still exist (a grid's model stops listening to
  // its table).
  binders_.clear();
  menuBinders_.clear();
  if (sub_) {
    if (QMdiArea* area = sub_->mdiArea()) area->removeSubWindow(sub_);
    delete sub_;
  } else {
    delete content_;
  }
}

QWidget* FormView::frame() const { return sub_ ? static_cast<QWidget*>(sub_) : content_; }

ControlBinder* FormView::binderFor(const Control& control) const {
  const auto it = binders_.find(&control);
  return it == binders_.end() ? nullptr : it->second.get();
}

QWidget* FormView::widgetFor(const Control& control) const {
  const auto it = widgets_.find(&control);
  return it == widgets_.end() ? nullptr : it->second;
}

QWidget* FormView::widget(std::string_view controlName) const {
  Control* c = form_.findControl(controlName);
  return c ? widgetFor(*c) : nullptr;
}

Control* FormView::controlFor(const QObject* widget) const {
  const auto it = controls_.find(widget);
  return it == controls_.end() ? nullptr : it->second;
}

QAction* FormView::action(std::string_view menuItemName) const {
  const Control* c = form_.findControl(menuItemName);
  for (const auto& menu : menuBinders_)
    if (QAction* a = c ? menu->action(*c) : nullptr) return a;
  return nullptr;
}

void FormView::present() {
  frame()->show();
  if (sub_ && sub_->mdiArea()) sub_->mdiArea()->setActiveSubWindow(sub_);
  frame()->raise();
  syncFocus();
}

void FormView::watch(QObject& object, Control& control) {
  controls_[&object] = &control;
  object.installEventFilter(this);
}

void FormView::track(Control& control, QWidget* widget) {
  widgets_[&control] = widget;
  controls_[widget] = &control;
  if (widget != content_) widget->installEventFilter(this);
}

void FormView::build(Control& control, QWidget* parent) {
  std::unique_ptr<ControlBinder> binder = makeBinder(control, *this);
  if (!binder) return;  // no widget: the dialog runs through the host, the menu is built apart
  QWidget* w = binder->create(parent);
  binders_[&control] = std::move(binder);
  w->setFocusPolicy(control.takesFocus() ? Qt::StrongFocus : Qt::NoFocus);
  w->setObjectName(qs(control.name()));
  track(control, w);
  for (Property p :
       {Property::Caption, Property::Text, Property::Enabled, Property::Visible, Property::Checked,
        Property::Hint, Property::ReadOnly, Property::EditMask, Property::MaxLength,
        Property::Bevel, Property::Range, Property::Position, Property::Running, Property::Columns})
    update(control, p);
  applyLook(control);
  for (Control* child : control.children()) build(*child, w);
  if (control.isContainer()) relayout(control);
}

void FormView::applyLook(Control& control) {
  QWidget* w = widgetFor(control);
  if (!w) return;
  QFont f = w->font();
  f.setPointSize(control.font().size);
  f.setBold(control.font().bold);
  // The windows were laid out for a narrow 8-point face; the desktop's sans-serif is wider, so
  // it is drawn a little condensed to keep captions inside their designed sizes.
  f.setStretch(88);
  w->setFont(f);
  const ColorRole role = control.color();
  if (role != ColorRole::Normal) {
    QPalette pal = w->palette();
    const QColor c = role == ColorRole::Input ? kInputColor : kDisplayOnlyColor;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      pal.setColor(group, QPalette::Base, c);
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(80, 80, 80));
    w->setPalette(pal);
  }
}

void FormView::relayout(const Control& container) {
  QWidget* parent = widgetFor(container);
  if (!parent) return;
  const Bounds own = container.bounds();
  const QSize size = &container == &form_       ? content_->size()
                     : parent->size().isEmpty() ? QSize(own.width, own.height)
                                                : parent->size();
  for (const PlacedControl& placed : layoutChildren(container, size.width(), size.height())) {
    QWidget* w = widgetFor(*placed.control);
    if (!w) continue;
    const Bounds& b = placed.bounds;
    int width = b.width, height = b.height;
    int left = b.left;
    // Labels size themselves to their captions, as the toolkit the windows were designed in
    // does by default; only the place is the model's. The desktop's face is wider than the one
    // the windows were drawn for, so a caption that would run past its container's right edge
    // (the side bar's screen code) moves left as far as it must to be read whole.
    if (placed.control->kind() == ControlKind::Label && placed.control->align() == Align::None) {
      w->adjustSize();
      width = w->width();
      height = w->height();
      const Bounds inside = clientArea(container, size.width(), size.height());
      const int right = inside.left + inside.width;
      if (left + width > right) left = std::max(inside.left, right - width);
    }
    const QRect geometry(left, b.top, width, height);
    if (w->geometry() != geometry) {
      w->setGeometry(geometry);
      if (placed.control->isContainer()) relayout(*placed.control);
    }
  }
}

void FormView::syncFocus() {
  Control* focused = form_.focused();
  QWidget* w = focused ? widgetFor(*focused) : nullptr;
  if (!w || w == content_ || w->hasFocus()) return;
  Syncing s(*this);
  w->setFocus(Qt::OtherFocusReason);
}

void FormView::update(Control& control, Property property) {
  if (&control == &form_) {
    syncFrame(property);
    return;
  }
  if (control.kind() == ControlKind::MenuItem) {
    for (const auto& menu : menuBinders_)
      if (menu->sync(control, property)) return;
    return;
  }
  ControlBinder* binder = binderFor(control);
  QWidget* w = widgetFor(control);
  if (!binder || !w) return;
  Syncing s(*this);
  syncShared(control, *w, property);
  binder->sync(property);
}

// The window's own changes: its focus, title, visibility and state, on the frame.
void FormView::syncFrame(Property property) {
  switch (property) {
    case Property::Focus:
      syncFocus();
      break;
    case Property::Caption:
      frame()->setWindowTitle(qs(form_.caption()));
      break;
    case Property::Visible:
      if (form_.visible()) {
        present();
      } else {
        closingFromModel_ = true;
        frame()->hide();
        closingFromModel_ = false;
      }
      break;
    case Property::WindowState:
      if (sub_ && form_.windowState() == WindowState::Minimized)
        sub_->showMinimized();
      else if (sub_ && form_.visible())
        sub_->showNormal();
      break;
    default:
      break;
  }
}

// What every widget takes from its control alike, whatever its kind.
void FormView::syncShared(Control& control, QWidget& widget, Property property) {
  switch (property) {
    case Property::Enabled:
      widget.setEnabled(control.enabled());
      break;
    case Property::Visible:
      widget.setVisible(control.visible());
      if (control.visible()) widget.raise();
      if (control.parent()) relayout(*control.parent());
      break;
    case Property::Bounds:
    case Property::Align:
      if (control.parent()) relayout(*control.parent());
      break;
    case Property::Color:
    case Property::Font:
      applyLook(control);
      break;
    case Property::Hint:
      widget.setToolTip(qs(control.hint()));
      break;
    default:
      break;
  }
}

// Tab is the model's, as the control's kind takes it (a grid with the Tab option moves between
// its cells); the widget focus follows wherever the model's focus went.
void FormView::pressTab(Control& control, bool backwards) {
  if (ControlBinder* binder = binderFor(control)) binder->tabPressed(backwards);
  syncFocus();
}

bool FormView::handleKey(ControlBinder& binder, QEvent* event) {
  auto* key = static_cast<QKeyEvent*>(event);
  const std::string shortcut = shortcutText(key->key(), key->modifiers());
  if (!shortcut.empty() && form_.findShortcut(shortcut)) {
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    person_.shortcut(shortcut);
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    pressTab(binder.control(),
             key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier));
    return true;
  }
  const int vk = virtualKey(key->key());
  return vk != 0 && binder.keyPressed(vk, shiftOf(key->modifiers()));
}

bool FormView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sub_ || (!sub_ && watched == content_)) {
    if (event->type() == QEvent::Close && !closingFromModel_) {
      // Closing is the window's to decide (its close handling may keep it open).
      event->ignore();
      QTimer::singleShot(0, this, [this] { person_.close(); });
      return true;
    }
    return false;
  }
  Control* control = controlFor(watched);
  ControlBinder* binder = control ? binderFor(*control) : nullptr;
  if (!binder) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
      return handleKey(*binder, event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // Clicking into a control moves the model's focus first; an exit handler that keeps the
      // focus where it is cancels the click.
      if (control->takesFocus() && form_.focused() != control) {
        person_.focus(*control);
        if (form_.focused() != control) {
          syncFocus();
          return true;
        }
      }
      if (event->type() == QEvent::MouseButtonDblClick) binder->doubleClicked();
      return false;
    case QEvent::FocusIn: {
      if (syncing() || form_.focused() == control || !control->takesFocus()) return false;
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      QTimer::singleShot(0, this, [this, control, reason] {
        if (reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason)
          person_.focus(*control);
        syncFocus();
      });
      return false;
    }
    default:
      return false;
  }
}

}  // namespace ci::desktop
