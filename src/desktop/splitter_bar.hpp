#pragma once
// The widget of a splitter: the bar a person drags to resize the control before it. The drag
// goes to the model (Splitter::drag), which resizes the control; the view follows the model.
#include <QFrame>

#include "platform/form/controls.hpp"
#include "platform/form/form.hpp"

namespace ci::desktop {

class SplitterBar : public QFrame {
 public:
  SplitterBar(Splitter& splitter, Form& form, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  Splitter& splitter_;
  Form& form_;
  int last_ = 0;
};

}  // namespace ci::desktop
