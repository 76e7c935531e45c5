#pragma once
// One control of a window model: its place, its state and its events, with no toolkit behind it.
// A host renders the model and forwards what a person does to it (person.hpp); tests do the
// same. Every change of a property is announced to the form's listeners (Form::subscribe).
//
// Controls are members of their window, each constructed with its parent, so a parent must be
// constructed before and destroyed after its children (declare containers first). Controls are
// neither copied nor moved: hosts and handlers hold them by address.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ci {

class Control;
class Form;

enum class ControlKind {
  Form,
  Panel,
  GroupBox,
  Label,
  Edit,
  MaskEdit,
  DBEdit,
  RadioButton,
  CheckBox,
  FlatButton,   // a button that never takes the focus (TButtonFlat)
  SpeedButton,  // the base window's buttons; never take the focus either
  LookupButton,
  DataGrid,
  Splitter,
  ProgressBar,
  Animation,
  OpenDialog,
  FolderDialog,
  MainMenu,
  MenuItem,
};

// The colour a control is drawn in, by its role rather than by a colour value: hosts choose the
// actual colours (pale yellow input fields, grey display-only fields on the desktop).
enum class ColorRole { Normal, Input, DisplayOnly };
enum class Align { None, Top, Bottom, Left, Right, Client };
enum class Bevel { None, Lowered, Raised };

// Which property changed, as told to the form's listeners.
enum class Property {
  Caption,
  Text,
  Enabled,
  Visible,
  Checked,
  Bounds,
  Align,
  Color,
  Font,
  TabOrder,
  TabStop,
  Hint,
  ReadOnly,
  EditMask,
  MaxLength,
  Bevel,
  Range,      // progress bar minimum or maximum
  Position,   // progress bar position
  Running,    // animation started or stopped
  Columns,    // grid columns or options
  Selection,  // grid's selected column
  DataSource,
  Shortcut,
  Focus,        // sent for the form when the focused control changed
  WindowState,  // sent for the form: shown, hidden, restored, minimised, maximised
};

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Font {
  bool bold = false;
  int size = 8;  // points
  friend bool operator==(const Font&, const Font&) = default;
};

// Virtual key codes as OnKeyDown receives them (the numbers Windows gives them).
namespace keys {
constexpr int Back = 8, Tab = 9, Return = 13, Escape = 27, PageUp = 33, PageDown = 34, End = 35,
              Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46,
              F2 = 113;
}  // namespace keys

struct ShiftState {
  bool shift = false, ctrl = false, alt = false;
  friend bool operator==(const ShiftState&, const ShiftState&) = default;
};

using NotifyEvent = std::function<void(Control* sender)>;
// A handler that sets key to 0 has consumed it: the control's own action for the key is skipped.
using KeyEvent = std::function<void(Control* sender, int& key, ShiftState shift)>;

class Control {
 public:
  Control(Control* parent, std::string name, ControlKind kind);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  ControlKind kind() const { return kind_; }
  Control* parent() const { return parent_; }
  Form* form() const { return form_; }
  const std::vector<Control*>& children() const { return children_; }
  bool isContainer() const;
  // Whether this kind of control can hold the focus at all (edits, radio buttons, check boxes,
  // grids); containers pass it on to their children, buttons and labels never take it.
  bool takesFocus() const;
  // takesFocus(), and this control and every container up to the form enabled and visible.
  bool canFocus() const;
  bool focused() const;
  // This control and every container up to the form are enabled (visible).
  bool enabledInContext() const;
  bool visibleInContext() const;
  bool isInside(const Control& container) const;  // strictly below it

  const Bounds& bounds() const { return bounds_; }
  void setBounds(int left, int top, int width, int height);
  void setLeft(int v) { setBounds(v, bounds_.top, bounds_.width, bounds_.height); }
  void setTop(int v) { setBounds(bounds_.left, v, bounds_.width, bounds_.height); }
  void setWidth(int v) { setBounds(bounds_.left, bounds_.top, v, bounds_.height); }
  void setHeight(int v) { setBounds(bounds_.left, bounds_.top, bounds_.width, v); }
  Align align() const { return align_; }
  void setAlign(Align a);

  const std::string& caption() const { return caption_; }
  void setCaption(std::string_view caption);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  ColorRole color() const { return color_; }
  void setColor(ColorRole role);
  const Font& font() const { return font_; }
  void setFont(Font font);
  void setBold(bool bold) { setFont({bold, font_.size}); }
  int tabOrder() const { return tabOrder_; }
  void setTabOrder(int order);
  bool tabStop() const { return tabStop_; }
  void setTabStop(bool stop);
  const std::string& hint() const { return hint_; }
  void setHint(std::string_view hint);
  bool showHint() const { return showHint_; }
  void setShowHint(bool show);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly);

  // Moves the focus here through the form (Form::setFocus).
  bool setFocus();

  NotifyEvent OnClick;
  NotifyEvent OnEnter;
  NotifyEvent OnExit;
  KeyEvent OnKeyDown;

  // What a click does once the person action has decided it may happen: runs OnClick by
  // default; check controls and lookups refine it.
  virtual void click();
  // The control's own action for a key that OnKeyDown left alone; nothing by default.
  virtual void keyAction(int key, ShiftState shift);
  // The control's own move for Tab (Shift+Tab when backwards): true when it moved inside itself
  // and keeps the focus, false when the Tab goes on to the next control (the default).
  virtual bool tabWithin(bool backwards);
  // Called as the focus leaves the control, before its OnExit.
  virtual void leaving() {}

 protected:
  void changed(Property property);

 private:
  friend class Form;
  std::string name_;
  ControlKind kind_;
  Control* parent_;
  Form* form_;
  std::vector<Control*> children_;
  Bounds bounds_;
  Align align_ = Align::None;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  ColorRole color_ = ColorRole::Normal;
  Font font_;
  int tabOrder_ = 0;
  bool tabStop_ = true;
  std::string hint_;
  bool showHint_ = false;
  bool readOnly_ = false;
};

}  // namespace ci
