// A flat, speed or lookup button: a QToolButton that never takes the focus, drawn with its glyph
// (the lookup's magnifier, the host's command glyphs), or with its caption or hint when it has
// none. A click goes to the model without moving the focus.
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <string_view>
#include <unordered_map>

#include "desktop/binders/control_binder.hpp"
#include "desktop/qt_text.hpp"

namespace ci::desktop {

namespace {

// The glyphs of the host's command buttons; a button without one shows its caption or hint.
QIcon glyphFor(const Control& c, const QStyle* style) {
  static const std::unordered_map<std::string_view, QStyle::StandardPixmap> glyphs = {
      {"btfCarregar", QStyle::SP_DialogOpenButton},
      {"btfGeraLog", QStyle::SP_FileDialogDetailedView},
      {"sbtConfirma", QStyle::SP_DialogApplyButton},
      {"sbtCancel", QStyle::SP_DialogCloseButton},
      {"sbtHelp", QStyle::SP_DialogHelpButton},
  };
  const auto it = glyphs.find(c.name());
  return it == glyphs.end() ? QIcon() : style->standardIcon(it->second);
}

// The lookup button's magnifier.
QIcon magnifier() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 30, 90), 1.6));
  p.setBrush(QColor(210, 225, 255));
  p.drawEllipse(QRectF(2, 2, 8, 8));
  p.setPen(QPen(QColor(30, 30, 90), 2.4));
  p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
  return QIcon(pm);
}

class ButtonBinder : public ControlBinder {
 public:
  ButtonBinder(Control& control, BinderContext& context) : ControlBinder(control, context) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new QToolButton(parent);
    widget_->setFocusPolicy(Qt::NoFocus);
    widget_->setAutoRaise(control().kind() == ControlKind::FlatButton);
    widget_->setIconSize(QSize(16, 16));
    if (control().kind() == ControlKind::LookupButton)
      widget_->setIcon(magnifier());
    else
      widget_->setIcon(glyphFor(control(), widget_->style()));
    connect(widget_, &QToolButton::clicked, this, [this] {
      if (!context().syncing()) context().person().click(control());
    });
    return widget_;
  }

  void sync(Property property) override {
    switch (property) {
      case Property::Caption:
        widget_->setText(qs(control().caption().empty() ? control().hint() : control().caption()));
        widget_->setToolButtonStyle(widget_->icon().isNull() ? Qt::ToolButtonTextOnly
                                                             : Qt::ToolButtonIconOnly);
        break;
      case Property::Hint:
        if (control().caption().empty()) sync(Property::Caption);
        break;
      default:
        break;
    }
  }

 private:
  QToolButton* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeButtonBinder(Control& control, BinderContext& context) {
  return std::make_unique<ButtonBinder>(control, context);
}

}  // namespace ci::desktop
