/*
 * Reads and rewrites the text file that carries patches from one run to the next. Patch::Text
 * produces the lines that ParsePatch reads back, blank lines and lines starting with # are passed
 * over, and KeptIn looks for the file "patches" in the state folder.
 */
#include "app/KeptPatches.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

std::vector<Patch> LoadKeptPatches(const std::string& path, std::string& error) {
  std::vector<Patch> patches;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    auto patch = ParsePatch(line, true);
    if (!patch) {
      // Each bad line overwrites error, so the last one is reported; the lines around it still
      // load.
      error = "skipped \"" + line.substr(0, 80) + "\" in " + path + ": it is not a patch.";
      continue;
    }
    patches.push_back(std::move(*patch));
  }
  return patches;
}

std::vector<Patch> KeptIn(const std::string& stateDirectory) {
  if (stateDirectory.empty()) return {};
  std::string skipped;
  auto kept = LoadKeptPatches(stateDirectory + "/patches", skipped);
  if (!skipped.empty()) std::fprintf(stderr, "usb-transmitter: %s\n", skipped.c_str());
  return kept;
}

std::string SaveKeptPatches(const std::string& path, const std::vector<Patch>& patches) {
  const std::string next = path + ".new";
  {
    std::ofstream file(next, std::ios::trunc);
    file << "# Patches made from the page of usb-transmitter-node, kept for its next run.\n";
    for (const Patch& patch : patches)
      file << patch.Text() << '\n';
    // Flushed before the check, so that a write that fails late, as on a full disk, is seen here
    // and the old file is not replaced.
    file.flush();
    if (!file) return next + ": " + std::strerror(errno);
  }
  std::error_code failed;
  std::filesystem::rename(next, path, failed);
  if (failed) return path + ": " + failed.message();
  return {};
}
