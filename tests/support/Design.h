#pragma once

#include <string>
#include <vector>

namespace testing_support {

// One component of the window as designed.
struct Row {
  const char* name;
  const char* kind;
  int tag, left, top, width, height;
  std::string text;  // caption or text
  int min = 0, max = 0, position = 0;
  bool enabled = true;
};

// The design of the window, as its layout tables give it.
std::vector<Row> DesignedComponents();

}  // namespace testing_support
