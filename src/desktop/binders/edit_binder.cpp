// An edit or a masked edit: a QLineEdit. Typing runs the edit's change handling through
// ci::Person; a masked edit's model text holds only the characters in the mask's places, so
// the widget's display is compared and sent by those places.
#include <QLineEdit>
#include <algorithm>

#include "desktop/binders/control_binder.hpp"
#include "desktop/input_mask.hpp"
#include "desktop/qt_text.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class EditBinder : public ControlBinder {
 public:
  EditBinder(Edit& edit, BinderContext& context)
      : ControlBinder(edit, context), edit_(edit), masked_(dynamic_cast<MaskEdit*>(&edit)) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new QLineEdit(parent);
    connect(widget_, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (context().syncing()) return;
      const std::string m = mask();
      context().person().type(edit_, maskPlaces(m, m.empty() ? text : widget_->displayText()));
      // The model may refuse the text (the focus could not move here) and then announces
      // nothing: the widget goes back to what the model kept.
      syncText();
    });
    return widget_;
  }

  void sync(Property property) override {
    switch (property) {
      case Property::Text:
      case Property::DataSource:
        syncText();
        break;
      case Property::ReadOnly:
        widget_->setReadOnly(edit_.readOnly());
        break;
      case Property::EditMask:
        if (masked_) {
          widget_->setInputMask(qtInputMask(masked_->editMask()));
          syncText();
        }
        break;
      case Property::MaxLength:
        widget_->setMaxLength(edit_.maxLength() > 0 ? edit_.maxLength() : 32767);
        break;
      default:
        break;
    }
  }

 private:
  std::string mask() const { return masked_ ? masked_->editMask() : std::string(); }

  void syncText() {
    const QString want = qs(edit_.text());
    const bool same = masked_ && !masked_->editMask().empty()
                          ? maskPlaces(masked_->editMask(), widget_->displayText()) == us(want)
                          : widget_->text() == want;
    if (same) return;
    BinderContext::Syncing s(context());
    const int cursor = widget_->cursorPosition();
    widget_->setText(want);
    if (widget_->hasFocus())
      widget_->setCursorPosition(std::min(cursor, static_cast<int>(widget_->text().size())));
  }

  Edit& edit_;
  MaskEdit* masked_;
  QLineEdit* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeEditBinder(Control& control, BinderContext& context) {
  return std::make_unique<EditBinder>(static_cast<Edit&>(control), context);
}

}  // namespace ci::desktop
