#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "node/Patch.h"
#include "node/PortSettings.h"

// The patches made while the node ran, kept in its state folder for the next run: a line each, as
// --patch takes it ("1-2=sacn:2"), and "1-2=" for a transmitter whose inputs were taken away.
// They take the place of the options' patches for the transmitters they name: the page is where
// the patch was changed last.
//
// What a file holds, read as the node reads it at the start: the patches, and a line for each
// thing that stood in the way, at most a few lines that are not patches named (their bytes shown
// as text) and the rest counted. Two lines for one transmitter are one patch: the later holds.
// `whole`: every line was a patch, so that nothing is lost when the file is written again.
std::vector<Patch> ParseKeptPatches(std::string_view text, const std::string& path,
                                    std::vector<std::string>& lines, bool& whole);

// The transmitters' settings kept in the state folder, a line each (ParsePortLine), read as
// ParseKeptPatches reads the patches: the later of two lines for one transmitter holds.
std::vector<std::pair<std::string, PortSettings>> ParseKeptPorts(std::string_view text,
                                                                 const std::string& path,
                                                                 std::vector<std::string>& lines,
                                                                 bool& whole);

// The browsers that may steer, kept a secret a line (64 hexadecimal digits), at most `limit` of
// them; `unread` counts the lines that are not one.
std::vector<std::string> ParseKeptBrowsers(std::string_view text, std::size_t limit,
                                           std::size_t& unread);

// The node's state folder, made and checked at the start, where the patches kept in it are read;
// they are kept there again as they change. A file that could not be read whole is never written
// over: the patches are then not kept, and each answer says why.
class StateFolder {
 public:
  // `directory` empty: there is no folder, and nothing is kept. With `make`, a folder that is not
  // there is made (the page keeps its token and its patches there); else it is left unmade.
  StateFolder(std::string directory, bool make);

  const std::string& Directory() const { return directory_; }
  // Why the folder cannot be used: empty when it can.
  const std::string& Refused() const { return refused_; }
  const std::vector<Patch>& KeptPatches() const { return kept_; }
  // What the node says at its start of what it found.
  const std::vector<std::string>& Lines() const { return lines_; }

  // Keeps `patches` for the next run; empty when kept, else why not.
  std::string Keep(const std::vector<Patch>& patches);
  // The transmitters' settings (loss, park, recorded look), kept and kept again the same way.
  const std::vector<std::pair<std::string, PortSettings>>& KeptPorts() const { return keptPorts_; }
  std::string KeepPorts(const std::vector<std::pair<std::string, PortSettings>>& ports);

  static constexpr std::size_t MaxFile = 64 * 1024;

 private:
  std::string directory_;
  std::string refused_;
  std::string notKept_;  // why the file is left as it is
  std::vector<Patch> kept_;
  std::vector<std::pair<std::string, PortSettings>> keptPorts_;
  std::string portsNotKept_;
  std::vector<std::string> lines_;
  void ReadPorts();
};
