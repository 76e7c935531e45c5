// A data-bound edit: a read-only QLineEdit showing the field of its table's current row.
#include <QLineEdit>
#include <algorithm>

#include "desktop/binders/control_binder.hpp"
#include "desktop/qt_text.hpp"
#include "platform/form/db_edit.hpp"

namespace ci::desktop {

namespace {

// Text flows one way, from the model to the widget: no widget signal is connected, so nothing here
// writes back to the field.
class DBEditBinder : public ControlBinder {
 public:
  DBEditBinder(DBEdit& edit, BinderContext& context) : ControlBinder(edit, context), edit_(edit) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new QLineEdit(parent);
    widget_->setReadOnly(true);
    return widget_;
  }

  void sync(Property property) override {
    switch (property) {
      // A new data source can change the text too, so both properties read it again.
      case Property::Text:
      case Property::DataSource:
        syncText();
        break;
      case Property::ReadOnly:
        widget_->setReadOnly(true);  // whatever the model says: a person never types here
        break;
      default:
        break;
    }
  }

 private:
  void syncText() {
    const QString want = qs(edit_.text());
    // Setting equal text would still drop the selection and move the cursor.
    if (widget_->text() == want) return;
    BinderContext::Syncing s(context());
    // Saved first because setText moves the cursor to the end; position 8 becomes 5 when the new
    // text has five characters.
    const int cursor = widget_->cursorPosition();
    widget_->setText(want);
    if (widget_->hasFocus())
      widget_->setCursorPosition(std::min(cursor, static_cast<int>(widget_->text().size())));
  }

  DBEdit& edit_;
  QLineEdit* widget_ = nullptr;
};

}  // namespace

// The cast is unchecked and relies on the registry listing this function for the DBEdit kind
// alone.
std::unique_ptr<ControlBinder> makeDBEditBinder(Control& control, BinderContext& context) {
  return std::make_unique<DBEditBinder>(static_cast<DBEdit&>(control), context);
}

}  // namespace ci::desktop
