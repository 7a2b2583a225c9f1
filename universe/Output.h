#pragma once

namespace universe {

// Where a universe goes, as an output port: it only writes, and knows nothing of where the levels
// came from. `byHand`: the operator's own change, which goes ahead of others that wait.
class Output {
 public:
  virtual ~Output() = default;
  virtual void Transmission(bool on, bool byHand) = 0;
  virtual void PacketSize(int size, bool byHand) = 0;
  // A channel by its number, 1..512.
  virtual void Level(int channel, int level, bool byHand) = 0;
};

}  // namespace universe
