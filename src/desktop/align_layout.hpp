#pragma once
// Aligned children: top- and bottom-aligned controls take the container's full width, stacked
// from its edges in the order of their positions; left and right ones take the height that
// remains; the client-aligned one fills the rest. Unaligned controls keep their own bounds.
#include <vector>

#include "platform/form/control.hpp"

namespace ci::desktop {

// The area inside a container's bevels and border where its children are laid out.
Bounds clientArea(const Control& container, int width, int height);

struct PlacedControl {
  Control* control;
  Bounds bounds;
};

// The place of each visible child of the container, its size width x height.
std::vector<PlacedControl> layoutChildren(const Control& container, int width, int height);

}  // namespace ci::desktop
