#pragma once

namespace port {

// Where a port's levels go: it only writes, and knows nothing of where they came from. `hand`:
// the operator's own change, which goes ahead of the others that wait.
class Output {
 public:
  virtual ~Output() = default;
  virtual void Transmission(bool on, bool hand) = 0;
  virtual void PacketSize(int size, bool hand) = 0;
  // A channel by its number, 1..512.
  virtual void Level(int channel, int level, bool hand) = 0;
};

}  // namespace port
