#pragma once

#include <string>

namespace toolkit {

// Heights are in pixels and never scaled for the display's density.
struct TFont {
  std::string Name;
  int Height = 0;
  bool Bold = false;
};

}  // namespace toolkit
