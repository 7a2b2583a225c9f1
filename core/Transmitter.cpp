/*
 * Keeps the channel levels, the transmit flag and the packet size in step between the window, the
 * network and the device. ChannelBuffer holds the levels and the flag; handlers store there first,
 * then send reports if the flag is set. Moving a widget from code can run its change handler, so
 * FaderEventsEnabled is switched off while faders merely follow stored levels. The window may be
 * absent, in which case ReceiveLevels and SendLevels still work.
 */
#include "core/Transmitter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "toolkit/TCheckBox.h"
#include "toolkit/TEdit.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPanel.h"
#include "toolkit/TScrollBar.h"

namespace core {
namespace {

// The children of a panel that are of kind T, in the panel's order.
template <class T, class Visit>
void ForEachChild(const toolkit::TPanel& panel, Visit visit) {
  for (std::size_t i = 0; i < panel.ControlCount(); ++i) {
    if (auto* child = toolkit::ControlAs<T>(panel.Controls(i))) visit(*child);
  }
}

}  // namespace

void Transmitter::RefreshTransmitFlag() {
  // Without a window there is no operator to switch transmission off.
  ChannelBuffer[TransmitFlagByte] = c_.CheckBox1 == nullptr || c_.CheckBox1->Checked() ? 1 : 0;
}

void Transmitter::CheckBox1Click() {
  RefreshTransmitFlag();
  // The enable command goes out before the packet size; switching off sends the disable command
  // alone.
  SendCommandReport(HidDevice, TransmitFlag() ? EnableTransmission() : DisableTransmission());
  if (TransmitFlag()) {
    // A device announced before the window's first activation finds PacketSize still 0, which
    // has no encoding: announce the size that the window shows.
    SendCommandReport(HidDevice, SetPacketSize(PacketSize == 0 ? MinPacketSize : PacketSize));
  }
}

void Transmitter::ScrollBar2Change(const toolkit::TScrollBar& fader) {
  // Ignores moves made by ScrollBar1Change and ReceiveLevels, which would otherwise be stored and
  // sent again as if the operator had made them.
  if (!FaderEventsEnabled) return;
  RefreshTransmitFlag();
  const int column = fader.Tag;
  const int channel = ChannelNumber(c_.ScrollBar1->Position(), column);
  std::uint8_t& level = LevelOf(ChannelBuffer, channel);
  level = RangeChecked<std::uint8_t>(LevelOfPosition(fader.Position()));
  ForEachChild<toolkit::TEdit>(*c_.Panel1, [&](toolkit::TEdit& edit) {
    if (edit.Tag == column) edit.SetText(Decimal(level));
  });
  // With transmission off the level is still stored, so a later SendLevels can deliver it.
  if (TransmitFlag()) SendCommandReport(HidDevice, SetChannelLevel(ChannelIndex(channel), level));
}

void Transmitter::ScrollBar1Change() {
  FaderEventsEnabled = false;
  CurrentBlock = RangeChecked<std::uint8_t>(c_.ScrollBar1->Position());
  ForEachChild<toolkit::TLabel>(*c_.Panel1, [](toolkit::TLabel& label) {
    // Labels without a positive Tag are fixed captions and keep their text.
    if (label.Tag > 0) label.SetCaption(Decimal(ChannelNumber(CurrentBlock, label.Tag)));
  });
  c_.Edit19->SetText(Decimal(FirstChannelOfBlock(CurrentBlock)));
  c_.Edit2->SetText(Decimal(LastChannelOfBlock(CurrentBlock)));
  // Changing the block must not alter the packet size, hence false.
  RefreshFaders(false);
  ForEachChild<toolkit::TEdit>(*c_.Panel1, [this](toolkit::TEdit& edit) {
    if (edit.Tag > 0)
      edit.SetText(Decimal(LevelOf(ChannelBuffer, ChannelNumber(CurrentBlock, edit.Tag))));
  });
  FaderEventsEnabled = true;
}

void Transmitter::ScrollBar10Change() {
  // The bar counts from 0: position 23 means 24 channels. At position 9 the size is first 10;
  // RefreshFaders then moves the bar to 23, and the nested run of this handler leaves 24 in
  // PacketSize and Edit1, whether or not transmission is on.
  PacketSize = RangeChecked<std::uint16_t>(c_.ScrollBar10->Position() + 1);
  c_.Edit1->SetText(Decimal(PacketSize));
  RefreshTransmitFlag();
  if (TransmitFlag()) {
    if (PacketSize < MinPacketSize) PacketSize = RangeChecked<std::uint16_t>(MinPacketSize);
    SendCommandReport(HidDevice, SetPacketSize(PacketSize));
  }
  RefreshFaders(true);
}

void Transmitter::ReceiveLevels(std::span<const ChannelLevel> levels) {
  RefreshTransmitFlag();
  std::array<int, ChannelsPerBlock + 1> shown;  // by column; -1 where nothing changed
  shown.fill(-1);
  for (const auto& [channel, level] : levels) {
    std::uint8_t& stored = LevelOf(ChannelBuffer, channel);
    stored = RangeChecked<std::uint8_t>(level);
    // Columns count from 1. If the block starts at channel 17, channel 20 falls in column 4, while
    // channel 16 gives 0 and is stored and sent but not shown. For a channel listed twice, each
    // level is sent and the last one is shown.
    const int column = channel - FirstChannelOfBlock(CurrentBlock) + 1;
    if (column >= 1 && column <= ChannelsPerBlock) shown[column] = stored;
    if (TransmitFlag())
      SendCommandReport(HidDevice, SetChannelLevel(ChannelIndex(channel), stored));
  }
  // Stops here without a window, or when no received channel is in the visible block, which spares
  // walking the panel's children.
  if (c_.Panel1 == nullptr ||
      std::find_if(shown.begin(), shown.end(), [](int l) { return l >= 0; }) == shown.end()) {
    return;
  }

  // The fader follows without raising a fader move of its own: the level is stored and sent.
  const bool faderEvents = std::exchange(FaderEventsEnabled, false);
  ForEachChild<toolkit::TScrollBar>(*c_.Panel1, [&](toolkit::TScrollBar& fader) {
    // Tag indexes shown without a bounds check, so no fader's Tag may exceed ChannelsPerBlock.
    if (fader.Tag > 0 && shown[fader.Tag] >= 0)
      fader.SetPosition(PositionOfLevel(shown[fader.Tag]));
  });
  // Puts back the value found, not true, so a caller that had already switched the events off
  // keeps them off.
  FaderEventsEnabled = faderEvents;
  ForEachChild<toolkit::TEdit>(*c_.Panel1, [&](toolkit::TEdit& edit) {
    if (edit.Tag > 0 && shown[edit.Tag] >= 0) edit.SetText(Decimal(shown[edit.Tag]));
  });
}

void Transmitter::SendLevels() {
  RefreshTransmitFlag();
  if (!TransmitFlag()) return;
  // Covers all channels up to MaxPacketSize, whatever PacketSize is now.
  for (int channel = 1; channel <= MaxPacketSize; ++channel) {
    const std::uint8_t level = LevelOf(ChannelBuffer, channel);
    // Zero levels are skipped, so this fills in a newly claimed device but does not clear channels
    // on one that already has levels.
    if (level != 0) SendCommandReport(HidDevice, SetChannelLevel(ChannelIndex(channel), level));
  }
}

void Transmitter::RefreshFaders(bool holdPacketSize) {
  ForEachChild<toolkit::TScrollBar>(*c_.Panel1, [&](toolkit::TScrollBar& fader) {
    if (fader.Tag <= 0) return;
    // Setting the bar runs ScrollBar10Change nested, which brings PacketSize up to 24 before
    // this fader is enabled or disabled.
    if (holdPacketSize && c_.ScrollBar10->Position() < MinPacketSize) {
      c_.ScrollBar10->SetPosition(MinPacketSize - 1);
    }
    // Read from CurrentBlock, so ScrollBar1Change must update that before calling here.
    const int channel = ChannelNumber(CurrentBlock, fader.Tag);
    fader.SetPosition(PositionOfLevel(LevelOf(ChannelBuffer, channel)));
    fader.SetEnabled(ChannelInPacket(channel));
  });
}

}  // namespace core
