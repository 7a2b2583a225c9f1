/*
 * Keeps a parent's two lists of children; Remove searches both, as it is not told which one holds
 * the child.
 */
#include "toolkit/TWinControl.h"

#include <algorithm>

namespace toolkit {

void TWinControl::Insert(TControl* child, bool windowed) {
  (windowed ? winControls_ : controls_).push_back(child);
}

void TWinControl::Remove(TControl* child) {
  for (auto* list : {&controls_, &winControls_}) {
    list->erase(std::remove(list->begin(), list->end(), child), list->end());
  }
}

}  // namespace toolkit
