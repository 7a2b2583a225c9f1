#pragma once

#include <string>
#include <vector>

#include "app/Patch.h"

// The patches made while the node ran, kept in its state folder for the next run: a line each, as
// --patch takes it ("1-2=sacn:2"), and "1-2=" for a transmitter whose inputs were taken away.
// They take the place of the options' patches for the transmitters they name: the page is where
// the patch was changed last.
// A file that is not there holds none; a line that is not a patch is skipped and told in `error`.
std::vector<Patch> LoadKeptPatches(const std::string& path, std::string& error);
// Those kept in the node's state folder, a line that is not a patch said on stderr; none where
// there is no folder.
std::vector<Patch> KeptIn(const std::string& stateDirectory);
// Written whole to a file beside it, then put in its place: a crash never leaves half a file.
// An empty answer when kept, else why not.
std::string SaveKeptPatches(const std::string& path, const std::vector<Patch>& patches);
