#pragma once

#include <span>

#include "core/CommandReport.h"
#include "core/TransmitterState.h"

namespace toolkit {
class TCheckBox;
class TEdit;
class TPanel;
class TScrollBar;
}  // namespace toolkit

namespace device {
class TJvHidDevice;
}

namespace core {

// A channel's level from outside the window.
struct ChannelLevel {
  int Channel = 0;  // channel number, 1..512
  int Level = 0;
};

// The controls that the handlers reach by name. The column controls are found by walking Panel1.
struct TransmitterControls {
  toolkit::TPanel* Panel1 = nullptr;
  toolkit::TCheckBox* CheckBox1 = nullptr;
  toolkit::TScrollBar* ScrollBar1 = nullptr;   // block bar
  toolkit::TScrollBar* ScrollBar10 = nullptr;  // packet-size bar
  toolkit::TEdit* Edit1 = nullptr;             // packet size
  toolkit::TEdit* Edit2 = nullptr;             // last channel of the block
  toolkit::TEdit* Edit19 = nullptr;            // first channel of the block
};

// The channel levels, the transmit flag and the held device, and what the Transmit box, the
// faders, the block bar and the packet-size bar do to them. Without controls (a node with no
// window) it always transmits, and the levels it receives are stored and sent but not shown.
class Transmitter {
 public:
  explicit Transmitter(const TransmitterControls& controls = {}) : c_(controls) {}

  TChannelBuffer ChannelBuffer{};
  device::TJvHidDevice* HidDevice = nullptr;

  bool TransmitFlag() const { return ChannelBuffer[TransmitFlagByte] != 0; }

  // Announces the transmit state: EnableTransmission and SetPacketSize, or DisableTransmission.
  void CheckBox1Click();
  // A fader moved: store, show and, while transmitting, send its channel's level.
  void ScrollBar2Change(const toolkit::TScrollBar& fader);
  // The block bar moved: show the chosen block on the column controls. Sends nothing.
  void ScrollBar1Change();
  // The packet-size bar moved: set, show, hold at 24 or more, send, and enable the faders.
  void ScrollBar10Change();

  // Levels from the network: each is stored, shown on its fader and value box when its block is
  // shown, and sent while transmitting, as the same report a fader move sends.
  void ReceiveLevels(std::span<const ChannelLevel> levels);
  // Every level that is not 0, while transmitting: a newly claimed device learns the current look.
  void SendLevels();

 private:
  void RefreshTransmitFlag();
  void RefreshFaders(bool holdPacketSize);

  TransmitterControls c_;
};

}  // namespace core
