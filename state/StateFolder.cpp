/*
 * Loads the patches and the transmitters' settings of an earlier run from two text files, and
 * writes each file anew when its list changes. The constructor prepares the folder, then reads
 * "ports" and "patches": ReadKept fetches the text, a parser turns it into values, and both add
 * their messages to lines_. What keeps a file from being read whole is put in notKept_ or
 * portsNotKept_, and Keep or KeepPorts then returns that text and writes nothing. Each file has
 * its own refusal, so a bad line in one does not stop the other from being kept.
 */
#include "state/StateFolder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "state/StateFiles.h"

namespace {

// How many bad lines are quoted one by one. Of 8 bad lines, five are quoted and the closing
// message counts 3 more.
constexpr std::size_t NamedLines = 5;

// A line as the log can show it: printable ASCII as it is, any other byte as \xNN, cut short.
std::string Shown(std::string_view line) {
  std::string shown;
  for (const char c : line.substr(0, 80)) {
    // Unsigned, so that a byte such as 0xC3 is printed as \xc3: a negative char would be widened
    // and printed as ffffffc3.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  // The limit counts bytes of the line, not characters shown: 80 bytes that all need escaping come
  // out as 320 characters. A line of exactly 80 bytes is whole and gets no ellipsis.
  return line.size() > 80 ? shown + "…" : shown;
}

// A kept file's lines, without their ends, comments and empty lines.
std::vector<std::string_view> Lines(std::string_view text) {
  // These views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without an end gives npos. It must end the loop here: npos + 1 wraps to 0, and
    // the same text would be read for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Before the test for empty lines, so that a blank line with a Windows line end is skipped
    // too.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#')) lines.push_back(line);
  }
  return lines;
}

// What a kept file holds: "patches", "settings", "a patch".
struct Kept {
  const char* What;
  const char* Options;
  const char* One;
};

// A kept file's text; none when none is kept yet, or when it cannot be read: then said, and why
// nothing made now is kept in it.
std::optional<std::string> ReadKept(const std::string& path, const Kept& kept,
                                    std::vector<std::string>& lines, std::string& notKept) {
  if (RemoveUnfinished(path))
    lines.push_back("removed " + path + ".new, left by a run that stopped while it wrote it.");
  StateFile file = ReadStateFile(path, StateFolder::MaxFile);
  // Neither a text nor a reason means that there is no file yet: nothing is said, notKept stays
  // empty, and the first write makes the file.
  if (!file.Text && !file.Why.empty()) {
    notKept =
        file.Why + ", and is left as it is: move it away, and " + kept.Options + " are kept again.";
    lines.push_back(std::string("the ") + kept.What +
                    " kept from an earlier run cannot be read: " + file.Why + ". The options' " +
                    kept.Options + " apply, and " + kept.One + " made now is not kept.");
  }
  return std::move(file.Text);
}

}  // namespace

// `whole` is only ever cleared here, so the caller sets it to true first. A repeated transmitter
// does not clear it: its earlier line was overruled, not misunderstood.
std::vector<Patch> ParseKeptPatches(std::string_view text, const std::string& path,
                                    std::vector<std::string>& lines, bool& whole) {
  std::vector<Patch> patches;
  std::size_t skipped = 0;
  for (std::string_view line : Lines(text)) {
    auto patch = ParsePatch(line, true);
    if (!patch) {
      whole = false;
      if (++skipped <= NamedLines)
        lines.push_back("skipped \"" + Shown(line) + "\" in " + path + ": it is not a patch.");
      continue;
    }
    // One match is enough to look for, since each repeat removes the one before it. After
    // "1-2=sacn:2" and then "1-2=", only the second is left, at the end of the list.
    const auto same = std::find_if(patches.begin(), patches.end(), [&](const Patch& earlier) {
      return earlier.DeviceId == patch->DeviceId;
    });
    if (same != patches.end()) {
      lines.push_back(path + " patches " + Shown(patch->DeviceId) + " twice: the later line, " +
                      Shown(patch->Text()) + ", holds.");
      patches.erase(same);
    }
    patches.push_back(std::move(*patch));
  }
  if (skipped > NamedLines)
    lines.push_back("skipped " + std::to_string(skipped - NamedLines) + " more lines in " + path +
                    " that are not patches.");
  return patches;
}

std::vector<std::pair<std::string, PortSettings>> ParseKeptPorts(std::string_view text,
                                                                 const std::string& path,
                                                                 std::vector<std::string>& lines,
                                                                 bool& whole) {
  std::vector<std::pair<std::string, PortSettings>> ports;
  std::size_t skipped = 0;
  for (std::string_view line : Lines(text)) {
    auto port = ParsePortLine(line);
    if (!port) {
      whole = false;
      if (++skipped <= NamedLines)
        lines.push_back("skipped \"" + Shown(line) + "\" in " + path +
                        ": it is not a transmitter's settings.");
      continue;
    }
    // The later line wins as with the patches, but without a message.
    std::erase_if(ports, [&](const auto& earlier) { return earlier.first == port->first; });
    ports.push_back(std::move(*port));
  }
  if (skipped > NamedLines)
    lines.push_back("skipped " + std::to_string(skipped - NamedLines) + " more lines in " + path +
                    " that are not a transmitter's settings.");
  return ports;
}

StateFolder::StateFolder(std::string directory, bool make) : directory_(std::move(directory)) {
  if (directory_.empty()) {
    refused_ = "there is no state folder (neither STATE_DIRECTORY, XDG_STATE_HOME nor HOME)";
    notKept_ = refused_ + ".";
    portsNotKept_ = notKept_;
    return;
  }
  std::string mended;
  bool missing = false;
  refused_ = PrepareStateDirectory(directory_, make, missing, mended);
  if (!mended.empty()) lines_.push_back(mended);
  // No refusal is set for a folder that is merely not there, so a later Keep still goes on to
  // WriteStateFile and returns its answer.
  if (missing) return;
  if (!refused_.empty()) {
    notKept_ = "the state folder cannot be used: " + refused_ + ".";
    portsNotKept_ = notKept_;
    lines_.push_back("no patch kept from an earlier run is applied, and none is kept: " + notKept_);
    return;
  }
  ReadPorts();
  const std::string path = directory_ + "/patches";
  const auto text = ReadKept(path, {"patches", "patches", "a patch"}, lines_, notKept_);
  if (!text) return;
  // Keep writes at least its heading line, so an empty file is not one that it finished. notKept_
  // stays empty, and the next Keep replaces the file.
  if (text->empty()) {
    lines_.push_back(path +
                     " is empty: it keeps no patch (a run may have stopped while it wrote "
                     "it).");
    return;
  }
  bool whole = true;
  kept_ = ParseKeptPatches(*text, path, lines_, whole);
  // The patches that could be read still apply. Only writing is refused, because a file written
  // from kept_ would lose the lines that were not understood.
  if (!whole) {
    notKept_ = path +
               " holds lines that are not patches, and is left as it is: mend or move it, "
               "and patches are kept again.";
    lines_.push_back("a patch made now is not kept: " + notKept_);
  }
}

void StateFolder::ReadPorts() {
  const std::string path = directory_ + "/ports";
  const auto text =
      ReadKept(path, {"transmitters' settings", "settings", "a setting"}, lines_, portsNotKept_);
  if (!text) return;
  bool whole = true;
  keptPorts_ = ParseKeptPorts(*text, path, lines_, whole);
  if (!whole) {
    portsNotKept_ = path +
                    " holds lines that are not a transmitter's settings, and is left as it is: "
                    "mend or move it, and settings are kept again.";
    lines_.push_back("a setting made now is not kept: " + portsNotKept_);
  }
}

// The list given replaces the whole file, so it must hold every setting to be kept, not just the
// changed one. The heading starts with '#', which Lines skips when the file is read again.
std::string StateFolder::KeepPorts(const std::vector<std::pair<std::string, PortSettings>>& ports) {
  if (!portsNotKept_.empty()) return portsNotKept_;
  std::string text =
      "# Transmitters' settings made from the page of usb-transmitter-node, kept for its next "
      "run.\n";
  for (const auto& [name, settings] : ports)
    text += PortLine(name, settings) + '\n';
  return WriteStateFile(directory_ + "/ports", text);
}

std::string StateFolder::Keep(const std::vector<Patch>& patches) {
  if (!notKept_.empty()) return notKept_;
  std::string text =
      "# Patches made from the page of usb-transmitter-node, kept for its next run.\n";
  for (const Patch& patch : patches)
    text += patch.Text() + '\n';
  return WriteStateFile(directory_ + "/patches", text);
}

// Stricter than Lines: a comment or a line that ends in '\r' is no secret and counts as unread. So
// does a good secret past the limit: three of them with a limit of 2 give two browsers and
// `unread` 1.
std::vector<std::string> ParseKeptBrowsers(std::string_view text, std::size_t limit,
                                           std::size_t& unread) {
  std::vector<std::string> browsers;
  unread = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (IsSecret(line) && browsers.size() < limit) {
      browsers.emplace_back(line);
    } else if (!line.empty()) {
      ++unread;
    }
  }
  return browsers;
}
