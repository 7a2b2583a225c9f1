/*
 * Runs the main window: it lays out the controls, turns what the operator does into calls on Port,
 * and shows what comes back from Port and Attachment. Operator changes arrive through the change
 * events of the bars and the check box, and Port keeps the levels that the faders and value boxes
 * are redrawn from. Device events go to Attachment, which calls back to enable the panel, announce
 * the transmit state and set the title. Moving a bar from code raises the same event as moving it
 * by hand, so FaderEventsEnabled is cleared wherever faders are moved for display only.
 */
#include "window/Unit1.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "toolkit/TApplication.h"

using toolkit::Application;
using toolkit::TAlignment;
using toolkit::TBevelShape;
using toolkit::TScrollBar;
using namespace window;

TForm1* Form1 = nullptr;

// Design must run before BindEvents: it sets bar positions and the check box, and with no handlers
// bound yet those settings send nothing.
TForm1::TForm1(std::unique_ptr<device::HidBackend> backend)
    : TForm("Form1", {"MS Sans Serif", 11, false}),
      JvHidDeviceController(std::make_unique<device::TJvHidDeviceController>(std::move(backend))) {
  Design();
  BindEvents();
}

TForm1::~TForm1() = default;

void TForm1::Design() {
  SetCaption("USB transmitter");
  Panel1->SetBounds(0, 0, 569, 216);
  // The client size is read back from the panel, so the panel's bounds have to be set first.
  SetClientSize(Panel1->Width(), Panel1->Height());

  const auto caption = [](toolkit::TLabel* label, int left, int top, int width, int height,
                          const char* text) {
    label->SetCaption(text);
    label->SetBounds(left, top, width, height);
  };
  caption(Label1, 344, 9, 27, 13, "Block");
  caption(Label2, 80, 9, 55, 13, "Packet size");
  caption(Label4, 3, 41, 42, 13, "Channel:");
  caption(Label20, 3, 195, 30, 13, "Value:");
  Label20->SetAlignment(TAlignment::taCenter);
  Label21->SetFont({"MS Sans Serif", 16, true});
  caption(Label21, 512, 7, 7, 20, "-");

  Bevel1->SetBounds(0, 31, 561, 2);
  Bevel2->SetShape(TBevelShape::bsLeftLine);
  Bevel2->SetBounds(73, 1, 2, 31);
  Bevel3->SetShape(TBevelShape::bsLeftLine);
  Bevel3->SetBounds(337, 1, 2, 31);

  // The range comes before the position because SetPosition clamps to the current range. A new
  // Win32 bar runs from 0 to 100, so a fader's 255 set before SetMax would end at 100.
  const auto bar = [](TScrollBar* scrollBar, int max, int position) {
    scrollBar->SetMin(0);
    scrollBar->SetMax(max);
    scrollBar->SetPosition(position);
    scrollBar->SetSmallChange(1);
    scrollBar->SetLargeChange(1);
  };
  ScrollBar1->SetBounds(375, 8, 98, 16);
  bar(ScrollBar1, 31, 0);
  ScrollBar10->SetBounds(151, 8, 146, 16);
  // The position is the packet size less one: 0..511 stands for 1..512, and 23 matches the "24" in
  // Edit1.
  bar(ScrollBar10, 511, 23);

  CheckBox1->SetBounds(8, 8, 65, 17);
  CheckBox1->SetCaption("Transmit");
  CheckBox1->SetChecked(true);

  const auto display = [](toolkit::TEdit* edit, int left, int top, const char* text) {
    edit->SetReadOnly(true);
    edit->SetBounds(left, top, 25, 18);
    edit->SetText(text);
    edit->SetEnabled(false);
  };
  display(Edit1, 303, 7, "24");
  display(Edit2, 527, 7, "16");
  display(Edit19, 482, 7, "1");

  // Each column's label, fader and value box carry the column as Tag; the names do not follow it.
  int column = 1;
  // Columns are 32 pixels apart. Column 3 has offset 64, which puts its label at 112, its fader at
  // 117 and its value box at 113.
  for (const auto& [label, fader, value] : columns_) {
    const int offset = 32 * (column - 1);
    label->Tag = fader->Tag = value->Tag = column;
    label->SetAutoSize(false);
    label->SetAlignment(TAlignment::taCenter);
    caption(label, 48 + offset, 41, 27, 13, window::Decimal(column).c_str());
    fader->SetBounds(53 + offset, 62, 16, 124);
    // The faders run upside down: position 255, the bottom, is level 0, as the value box's "0"
    // shows.
    bar(fader, 255, 255);
    display(value, 49 + offset, 193, "0");
    fader->SetSpokenValue(window::MaxLevel, -1);  // the level: the thumb at the top is full
    ++column;
  }

  // For screen readers, the bars read as the boxes beside them do.
  ScrollBar1->SetAccessibleName("Block");
  // The spoken number is the position plus one, so the function takes one off again to get the
  // block: position 0 is spoken as 1 and read as channels 1 to 16.
  ScrollBar1->SetSpokenValue(1, 1, [](int block) {
    return window::Decimal(window::FirstChannelOfBlock(block - 1)) + "\u2013" +
           window::Decimal(window::LastChannelOfBlock(block - 1));
  });
  ScrollBar10->SetAccessibleName("Packet size");
  ScrollBar10->SetSpokenValue(1, 1);
  Edit1->SetAccessibleName("Packet size");
  Edit19->SetAccessibleName("First channel");
  Edit2->SetAccessibleName("Last channel");
  NameChannels();
}

// The channel that each column's fader and value box stand for, as a screen reader names them.
void TForm1::NameChannels() {
  // The channel is worked out from the block bar and the fader's Tag, so the tags must be set
  // before this runs, and it must run again after each change of block.
  for (const auto& [label, fader, value] : columns_) {
    const std::string name =
        "Channel " + window::Decimal(window::ChannelNumber(ScrollBar1->Position(), fader->Tag));
    fader->SetAccessibleName(name);
    value->SetAccessibleName(name);
  }
}

void TForm1::BindEvents() {
  Port.Out = &Transmitter;
  // What the operator does here reaches the transmitter ahead of the network's levels that wait.
  Port.Hand = true;
  Attachment.SendLevels = [this] { Port.SendLevels(); };
  Attachment.EnableControls = [this](bool enabled) { Panel1->SetEnabled(enabled); };
  // A claimed device is told the transmit state by the same path as a click on the box, so both
  // announce what the box shows.
  Attachment.Announce = [this] { CheckBox1Click(CheckBox1); };
  Attachment.DeviceNotFound = [] { Application->MessageBox("Device is not found!"); };
  JvHidDeviceController->OnAccess = [this](const device::TJvHidDevice& device, bool granted) {
    Attachment.Access(device, granted);
  };
  JvHidDeviceController->OnRefused = [](const device::TJvHidDevice& device) {
    std::fprintf(stderr, "usb-transmitter: %s\n", device::PassedOverMessage(device).c_str());
  };
  Port.OnUpdated = [this](std::span<const dmx::ChannelLevel> levels) { ShowLevels(levels); };
  Attachment.ClaimChanged = [this](device::Claim claim, const device::TJvHidDevice*) {
    ShowClaim(claim);
  };
  Attachment.AccessDenied = [](const std::string& message) {
    std::fprintf(stderr, "usb-transmitter: %s\n", message.c_str());
    // The box is posted rather than opened inside the callback, and the text is captured by value
    // because the posted function may outlive the reference.
    Application->Post([message] { Application->MessageBox(message); });
  };
  OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
  CheckBox1->OnClick = [this](TObject* Sender) { CheckBox1Click(Sender); };
  ScrollBar1->OnChange = [this](TObject* Sender) { ScrollBar1Change(Sender); };
  ScrollBar10->OnChange = [this](TObject* Sender) { ScrollBar10Change(Sender); };
  // ScrollBar1 and ScrollBar10 are left out, as they have handlers of their own. The sixteen
  // faders share one handler, which tells them apart by Tag.
  for (TScrollBar* fader : {ScrollBar2, ScrollBar3, ScrollBar4, ScrollBar5, ScrollBar6, ScrollBar7,
                            ScrollBar8, ScrollBar9, ScrollBar11, ScrollBar12, ScrollBar13,
                            ScrollBar14, ScrollBar15, ScrollBar16, ScrollBar17, ScrollBar18}) {
    fader->OnChange = [this](TObject* Sender) { ScrollBar2Change(Sender); };
  }
  JvHidDeviceController->OnArrival = [this](device::TJvHidDevice* HidDev) {
    // The capture by reference needs HandleEvent to run the function before it returns; a posted
    // function would have to copy the pointer.
    Application->HandleEvent([&] { JvHidDeviceControllerArrival(HidDev); });
  };
  JvHidDeviceController->OnDeviceChange = [this](device::TJvHidDeviceController* Sender) {
    Application->HandleEvent([&] { JvHidDeviceControllerDeviceChange(Sender); });
  };
}

// The senders appear in the title only while Listening is not empty; the last claim is kept so
// that the title can be rebuilt here without a new one.
void TForm1::ShowSenders(const std::string& senders) {
  Senders = senders;
  ShowClaim(Claim);
}

// Builds the whole title anew each time, so no part of an earlier state lingers. With Listening
// "sACN 1", no senders and Claim::None it reads "USB transmitter — sACN 1 — waiting for a
// transmitter"; Driving adds nothing.
void TForm1::ShowClaim(device::Claim claim) {
  Claim = claim;
  std::string title = "USB transmitter";
  if (!Listening.empty()) title += " \u2014 " + Listening + Senders;
  switch (claim) {
    case device::Claim::Driving:
      break;
    case device::Claim::None:
      title += " \u2014 waiting for a transmitter";
      break;
    case device::Claim::OtherInstance:
      title += " \u2014 waiting for the transmitter that another instance holds";
      break;
    case device::Claim::AccessRefused:
      title += " \u2014 no access to the transmitter";
      break;
  }
  SetCaption(title);
}

void TForm1::FormActivate(TObject* /*Sender*/) {
  window::FormActivate();
  // As the operator would set it on the bar, so that the size is shown, held and announced.
  if (StartPacketSize) ScrollBar10->SetPosition(*StartPacketSize - 1);
}

// Returns a copy, so writing to it changes nothing in Port. The levels start at byte 1, behind the
// flag, which makes the index equal to the channel number.
window::TChannelBuffer TForm1::ChannelBuffer() const {
  window::TChannelBuffer buffer{};
  buffer[window::TransmitFlagByte] = Port.Transmitting() ? 1 : 0;
  std::copy(Port.Levels().begin(), Port.Levels().end(), buffer.begin() + 1);
  return buffer;
}

// The check box is the source of the transmit state and Port holds a copy, refreshed before each
// step here that depends on it.
void TForm1::RefreshTransmitFlag() {
  Port.SetTransmitting(CheckBox1->Checked());
}

void TForm1::CheckBox1Click(TObject* /*Sender*/) {
  RefreshTransmitFlag();
  // A device announced before the window's first activation finds PacketSize still 0, which
  // has no encoding: the size that the window shows is announced.
  Port.Announce(PacketSize);
}

// Sender must be a scroll bar, or the cast throws std::bad_cast. The value box is filled from Port
// after the level is stored, so it shows what Port holds rather than the raw thumb position.
void TForm1::ScrollBar2Change(TObject* Sender) {
  if (!FaderEventsEnabled) return;
  RefreshTransmitFlag();
  const auto& fader = dynamic_cast<const TScrollBar&>(*Sender);
  const int column = fader.Tag;
  const int channel = ChannelNumber(ScrollBar1->Position(), column);
  Port.SetLevel(channel, LevelOfPosition(fader.Position()));
  for (const auto& [label, columnFader, value] : columns_) {
    if (value->Tag == column) value->SetText(Decimal(Port.Level(channel)));
  }
}

void TForm1::ScrollBar1Change(TObject* /*Sender*/) {
  // Moving the faders to another block's levels would otherwise run ScrollBar2Change for each and
  // send those levels as if set by hand.
  FaderEventsEnabled = false;
  // Set before the labels, boxes and RefreshFaders, which all work out their channels from
  // CurrentBlock.
  CurrentBlock = RangeChecked<std::uint8_t>(ScrollBar1->Position());
  for (const auto& [label, fader, value] : columns_)
    label->SetCaption(Decimal(ChannelNumber(CurrentBlock, label->Tag)));
  Edit19->SetText(Decimal(FirstChannelOfBlock(CurrentBlock)));
  Edit2->SetText(Decimal(LastChannelOfBlock(CurrentBlock)));
  RefreshFaders(false);
  // The value boxes are written here because ScrollBar2Change, which normally fills them, returns
  // at once while fader events are off.
  for (const auto& [label, fader, value] : columns_)
    value->SetText(Decimal(Port.Level(ChannelNumber(CurrentBlock, value->Tag))));
  FaderEventsEnabled = true;
  NameChannels();
}

// Below 24 the size is brought up in steps. With the bar at 9, PacketSize is 10 and Edit1 says
// "10"; RefreshFaders then moves the bar to 23, and the nested call sets both to 24. The nesting
// ends there, since setting a bar to the position it already has raises no event.
void TForm1::ScrollBar10Change(TObject* /*Sender*/) {
  PacketSize = RangeChecked<std::uint16_t>(ScrollBar10->Position() + 1);
  Edit1->SetText(Decimal(PacketSize));
  RefreshTransmitFlag();
  if (Port.Transmitting()) {
    if (PacketSize < MinPacketSize) PacketSize = RangeChecked<std::uint16_t>(MinPacketSize);
    Port.SendPacketSize(PacketSize);
  }
  RefreshFaders(true);
}

void TForm1::RefreshFaders(bool holdPacketSize) {
  // In the panel's order: a fader that moves here raises its change event, and sends, in turn.
  for (std::size_t i = 0; i < Panel1->ControlCount(); ++i) {
    // ControlAs gives null for controls of other kinds, and the Tag test then keeps only the
    // faders, whose columns count from 1.
    auto* fader = toolkit::ControlAs<TScrollBar>(Panel1->Controls(i));
    if (fader == nullptr || fader->Tag <= 0) continue;
    // Setting the bar runs ScrollBar10Change nested, which brings PacketSize up to 24 before
    // this fader is enabled or disabled.
    if (holdPacketSize && ScrollBar10->Position() < MinPacketSize)
      ScrollBar10->SetPosition(MinPacketSize - 1);
    const int channel = ChannelNumber(CurrentBlock, fader->Tag);
    fader->SetPosition(PositionOfLevel(Port.Level(channel)));
    fader->SetEnabled(ChannelInPacket(channel));
  }
}

void TForm1::NetworkLevels(net::Protocol protocol, const dmx::Levels& levels,
                           std::span<const std::uint8_t> places, bool live) {
  RefreshTransmitFlag();
  Port.Update(protocol == net::Protocol::Sacn ? 0 : 1, levels, places, live);
}

// Shows levels that Port already holds. Channels outside the current block are skipped, and appear
// when ScrollBar1Change next reads them from Port.
void TForm1::ShowLevels(std::span<const dmx::ChannelLevel> levels) {
  // The fader follows without raising a fader move of its own: the level is stored and sent.
  const bool faderEvents = std::exchange(FaderEventsEnabled, false);
  for (const auto& [channel, level] : levels) {
    // With a block that starts at channel 17, channel 20 gives column 4, stored at index 3, while
    // channel 33 gives column 17 and is skipped.
    const int column = channel - FirstChannelOfBlock(CurrentBlock) + 1;
    if (column < 1 || column > ChannelsPerBlock) continue;
    const Column& shown = columns_[static_cast<std::size_t>(column - 1)];
    shown.fader->SetPosition(PositionOfLevel(level));
    shown.value->SetText(Decimal(level));
  }
  // Puts back the earlier value instead of true, so that a call made while fader events are off
  // leaves them off.
  FaderEventsEnabled = faderEvents;
}

void TForm1::JvHidDeviceControllerArrival(device::TJvHidDevice* /*HidDev*/) {
  Attachment.Arrival();
}

void TForm1::JvHidDeviceControllerDeviceChange(device::TJvHidDeviceController* /*Sender*/) {
  Attachment.DeviceChange();
}
