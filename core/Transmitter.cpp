#include "core/Transmitter.h"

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
  ChannelBuffer[TransmitFlagByte] = c_.CheckBox1->Checked() ? 1 : 0;
}

void Transmitter::CheckBox1Click() {
  RefreshTransmitFlag();
  SendCommandReport(HidDevice, TransmitFlag() ? EnableTransmission() : DisableTransmission());
  if (TransmitFlag()) {
    // A device announced before the window's first activation finds PacketSize still 0, which
    // has no encoding: announce the size that the window shows.
    SendCommandReport(HidDevice, SetPacketSize(PacketSize == 0 ? MinPacketSize : PacketSize));
  }
}

void Transmitter::ScrollBar2Change(const toolkit::TScrollBar& fader) {
  if (!FaderEventsEnabled) return;
  RefreshTransmitFlag();
  const int column = fader.Tag;
  const int channel = ChannelNumber(c_.ScrollBar1->Position(), column);
  std::uint8_t& level = LevelOf(ChannelBuffer, channel);
  level = RangeChecked<std::uint8_t>(LevelOfPosition(fader.Position()));
  ForEachChild<toolkit::TEdit>(*c_.Panel1, [&](toolkit::TEdit& edit) {
    if (edit.Tag == column) edit.SetText(Decimal(level));
  });
  if (TransmitFlag()) SendCommandReport(HidDevice, SetChannelLevel(ChannelIndex(channel), level));
}

void Transmitter::ScrollBar1Change() {
  FaderEventsEnabled = false;
  CurrentBlock = RangeChecked<std::uint8_t>(c_.ScrollBar1->Position());
  ForEachChild<toolkit::TLabel>(*c_.Panel1, [](toolkit::TLabel& label) {
    if (label.Tag > 0) label.SetCaption(Decimal(ChannelNumber(CurrentBlock, label.Tag)));
  });
  c_.Edit19->SetText(Decimal(FirstChannelOfBlock(CurrentBlock)));
  c_.Edit2->SetText(Decimal(LastChannelOfBlock(CurrentBlock)));
  RefreshFaders(false);
  ForEachChild<toolkit::TEdit>(*c_.Panel1, [this](toolkit::TEdit& edit) {
    if (edit.Tag > 0)
      edit.SetText(Decimal(LevelOf(ChannelBuffer, ChannelNumber(CurrentBlock, edit.Tag))));
  });
  FaderEventsEnabled = true;
}

void Transmitter::ScrollBar10Change() {
  PacketSize = RangeChecked<std::uint16_t>(c_.ScrollBar10->Position() + 1);
  c_.Edit1->SetText(Decimal(PacketSize));
  RefreshTransmitFlag();
  if (TransmitFlag()) {
    if (PacketSize < MinPacketSize) PacketSize = RangeChecked<std::uint16_t>(MinPacketSize);
    SendCommandReport(HidDevice, SetPacketSize(PacketSize));
  }
  RefreshFaders(true);
}

void Transmitter::RefreshFaders(bool holdPacketSize) {
  ForEachChild<toolkit::TScrollBar>(*c_.Panel1, [&](toolkit::TScrollBar& fader) {
    if (fader.Tag <= 0) return;
    // Setting the bar runs ScrollBar10Change nested, which brings PacketSize up to 24 before
    // this fader is enabled or disabled.
    if (holdPacketSize && c_.ScrollBar10->Position() < MinPacketSize) {
      c_.ScrollBar10->SetPosition(MinPacketSize - 1);
    }
    const int channel = ChannelNumber(CurrentBlock, fader.Tag);
    fader.SetPosition(PositionOfLevel(LevelOf(ChannelBuffer, channel)));
    fader.SetEnabled(ChannelInPacket(channel));
  });
}

}  // namespace core
