// What a binder does with a person's keys when its kind has nothing of its own for them.
#include "desktop/binders/control_binder.hpp"

namespace ci::desktop {

bool ControlBinder::keyPressed(int key, ShiftState shift) {
  if (!control_.OnKeyDown) return false;
  context_.form().dispatch([&] { control_.OnKeyDown(&control_, key, shift); });
  return key == 0;
}

void ControlBinder::tabPressed(bool backwards) { context_.person().tab(backwards); }

}  // namespace ci::desktop
