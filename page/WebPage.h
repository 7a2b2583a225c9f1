#pragma once

#include <span>
#include <string_view>

// The page's files, built into the program: nothing is fetched from elsewhere.
struct WebFile {
  std::string_view Path;
  std::string_view Type;
  std::string_view Content;
};
std::span<const WebFile> WebFiles();
