/*
 * Computes places for a container's visible children without moving them. It starts from the
 * client area and cuts strips off a shrinking rectangle, in the order top, bottom, left, right, so
 * each group sees only what the earlier ones left. The result lists the controls in the order they
 * were placed, not in child order.
 */
#include "desktop/align_layout.hpp"

#include <algorithm>

#include "platform/form/controls.hpp"

namespace ci::desktop {

Bounds clientArea(const Control& container, int width, int height) {
  int inset = 0;
  if (const auto* panel = dynamic_cast<const Panel*>(&container)) {
    // A border of 2 with both bevels present gives an inset of 4, so a 100 by 50 panel leaves a 92
    // by 42 area at (4, 4). Containers other than panels have no inset.
    inset = panel->borderWidth() + (panel->bevelInner() != Bevel::None ? 1 : 0) +
            (panel->bevelOuter() != Bevel::None ? 1 : 0);
  }
  return {inset, inset, std::max(0, width - 2 * inset), std::max(0, height - 2 * inset)};
}

std::vector<PlacedControl> layoutChildren(const Control& container, int width, int height) {
  Bounds rest = clientArea(container, width, height);
  std::vector<PlacedControl> placed;
  auto ofAlign = [&](Align a) {
    std::vector<Control*> found;
    for (Control* c : container.children())
      if (c->visible() && c->align() == a) found.push_back(c);
    return found;
  };
  auto byTop = [](Control* a, Control* b) { return a->bounds().top < b->bounds().top; };
  auto byLeft = [](Control* a, Control* b) { return a->bounds().left < b->bounds().left; };

  auto tops = ofAlign(Align::Top);
  // The stable sort keeps child order between controls with the same top.
  std::stable_sort(tops.begin(), tops.end(), byTop);
  for (Control* c : tops) {
    // With 30 left, a child 50 high gets 30 and those after it get zero height, yet they are still
    // listed.
    const int h = std::min(c->bounds().height, rest.height);
    placed.push_back({c, {rest.left, rest.top, rest.width, h}});
    rest.top += h;
    rest.height -= h;
  }
  auto bottoms = ofAlign(Align::Bottom);
  // Swapping the arguments sorts from the lowest up, so the lowest control takes the container's
  // edge.
  std::stable_sort(bottoms.begin(), bottoms.end(),
                   [&](Control* a, Control* b) { return byTop(b, a); });
  for (Control* c : bottoms) {
    const int h = std::min(c->bounds().height, rest.height);
    placed.push_back({c, {rest.left, rest.top + rest.height - h, rest.width, h}});
    rest.height -= h;
  }
  auto lefts = ofAlign(Align::Left);
  std::stable_sort(lefts.begin(), lefts.end(), byLeft);
  for (Control* c : lefts) {
    const int w = std::min(c->bounds().width, rest.width);
    placed.push_back({c, {rest.left, rest.top, w, rest.height}});
    rest.left += w;
    rest.width -= w;
  }
  auto rights = ofAlign(Align::Right);
  std::stable_sort(rights.begin(), rights.end(),
                   [&](Control* a, Control* b) { return byLeft(b, a); });
  for (Control* c : rights) {
    const int w = std::min(c->bounds().width, rest.width);
    placed.push_back({c, {rest.left + rest.width - w, rest.top, w, rest.height}});
    rest.width -= w;
  }
  // The rectangle is not reduced here, so several client-aligned children would get the same
  // place.
  for (Control* c : ofAlign(Align::Client)) placed.push_back({c, rest});
  for (Control* c : container.children())
    if (c->visible() && c->align() == Align::None) placed.push_back({c, c->bounds()});
  return placed;
}

}  // namespace ci::desktop
