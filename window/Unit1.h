#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "device/DeviceAttachment.h"
#include "device/HidBackend.h"
#include "device/TJvHidDeviceController.h"
#include "port/Port.h"
#include "port/TransmitterOutput.h"
#include "protocol/Protocol.h"
#include "toolkit/TBevel.h"
#include "toolkit/TCheckBox.h"
#include "toolkit/TEdit.h"
#include "toolkit/TForm.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPanel.h"
#include "toolkit/TScrollBar.h"
#include "window/UnitState.h"

using device::DeviceProductID;
using device::DeviceVendorID;

// The main window. Its components are members in the order in which they are created; the HID
// controller comes last.
class TForm1 : public toolkit::TForm {
 public:
  // Takes over the backend and hands it to the HID controller. The handlers are bound to this
  // object's address, so the form must stay where it was built.
  explicit TForm1(std::unique_ptr<device::HidBackend> backend);
  ~TForm1() override;

  using TObject = toolkit::TObject;

  // Runs window::FormActivate for the working values, then applies StartPacketSize when it is set.
  void FormActivate(TObject* Sender);
  // Also serves as the attachment's Announce step, so it runs without a click when a device is
  // announced.
  void CheckBox1Click(TObject* Sender);
  // Moves the 16 columns to another block. It relabels and repositions them without sending
  // levels.
  void ScrollBar1Change(TObject* Sender);
  // Shared by the 16 column faders, despite its name; the sender's Tag tells which column moved.
  void ScrollBar2Change(TObject* Sender);
  // Can run nested: RefreshFaders moves this same bar when the size is under 24.
  void ScrollBar10Change(TObject* Sender);
  void JvHidDeviceControllerArrival(device::TJvHidDevice* HidDev);
  void JvHidDeviceControllerDeviceChange(device::TJvHidDeviceController* Sender);

  toolkit::TPanel* Panel1 = Create<toolkit::TPanel>(*this, "Panel1");
  toolkit::TLabel* Label1 = Create<toolkit::TLabel>(*Panel1, "Label1");
  toolkit::TLabel* Label2 = Create<toolkit::TLabel>(*Panel1, "Label2");
  toolkit::TBevel* Bevel1 = Create<toolkit::TBevel>(*Panel1, "Bevel1");
  toolkit::TBevel* Bevel2 = Create<toolkit::TBevel>(*Panel1, "Bevel2");
  toolkit::TBevel* Bevel3 = Create<toolkit::TBevel>(*Panel1, "Bevel3");
  toolkit::TLabel* Label3 = Create<toolkit::TLabel>(*Panel1, "Label3");
  toolkit::TLabel* Label4 = Create<toolkit::TLabel>(*Panel1, "Label4");
  toolkit::TLabel* Label5 = Create<toolkit::TLabel>(*Panel1, "Label5");
  toolkit::TLabel* Label6 = Create<toolkit::TLabel>(*Panel1, "Label6");
  toolkit::TLabel* Label7 = Create<toolkit::TLabel>(*Panel1, "Label7");
  toolkit::TLabel* Label8 = Create<toolkit::TLabel>(*Panel1, "Label8");
  toolkit::TLabel* Label9 = Create<toolkit::TLabel>(*Panel1, "Label9");
  toolkit::TLabel* Label10 = Create<toolkit::TLabel>(*Panel1, "Label10");
  toolkit::TLabel* Label11 = Create<toolkit::TLabel>(*Panel1, "Label11");
  toolkit::TLabel* Label12 = Create<toolkit::TLabel>(*Panel1, "Label12");
  toolkit::TLabel* Label13 = Create<toolkit::TLabel>(*Panel1, "Label13");
  toolkit::TLabel* Label14 = Create<toolkit::TLabel>(*Panel1, "Label14");
  toolkit::TLabel* Label15 = Create<toolkit::TLabel>(*Panel1, "Label15");
  toolkit::TLabel* Label16 = Create<toolkit::TLabel>(*Panel1, "Label16");
  toolkit::TLabel* Label17 = Create<toolkit::TLabel>(*Panel1, "Label17");
  toolkit::TLabel* Label18 = Create<toolkit::TLabel>(*Panel1, "Label18");
  toolkit::TLabel* Label19 = Create<toolkit::TLabel>(*Panel1, "Label19");
  toolkit::TLabel* Label20 = Create<toolkit::TLabel>(*Panel1, "Label20");
  toolkit::TLabel* Label21 = Create<toolkit::TLabel>(*Panel1, "Label21");
  toolkit::TScrollBar* ScrollBar1 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar1", toolkit::TScrollBarKind::sbHorizontal);
  toolkit::TScrollBar* ScrollBar2 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar2", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar3 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar3", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar4 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar4", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar5 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar5", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar6 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar6", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar7 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar7", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar8 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar8", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar9 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar9", toolkit::TScrollBarKind::sbVertical);
  toolkit::TCheckBox* CheckBox1 = Create<toolkit::TCheckBox>(*Panel1, "CheckBox1");
  toolkit::TScrollBar* ScrollBar10 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar10", toolkit::TScrollBarKind::sbHorizontal);
  toolkit::TEdit* Edit1 = Create<toolkit::TEdit>(*Panel1, "Edit1");
  toolkit::TEdit* Edit2 = Create<toolkit::TEdit>(*Panel1, "Edit2");
  toolkit::TScrollBar* ScrollBar11 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar11", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar12 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar12", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar13 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar13", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar14 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar14", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar15 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar15", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar16 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar16", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar17 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar17", toolkit::TScrollBarKind::sbVertical);
  toolkit::TScrollBar* ScrollBar18 =
      Create<toolkit::TScrollBar>(*Panel1, "ScrollBar18", toolkit::TScrollBarKind::sbVertical);
  toolkit::TEdit* Edit3 = Create<toolkit::TEdit>(*Panel1, "Edit3");
  toolkit::TEdit* Edit4 = Create<toolkit::TEdit>(*Panel1, "Edit4");
  toolkit::TEdit* Edit5 = Create<toolkit::TEdit>(*Panel1, "Edit5");
  toolkit::TEdit* Edit6 = Create<toolkit::TEdit>(*Panel1, "Edit6");
  toolkit::TEdit* Edit7 = Create<toolkit::TEdit>(*Panel1, "Edit7");
  toolkit::TEdit* Edit8 = Create<toolkit::TEdit>(*Panel1, "Edit8");
  toolkit::TEdit* Edit9 = Create<toolkit::TEdit>(*Panel1, "Edit9");
  toolkit::TEdit* Edit10 = Create<toolkit::TEdit>(*Panel1, "Edit10");
  toolkit::TEdit* Edit11 = Create<toolkit::TEdit>(*Panel1, "Edit11");
  toolkit::TEdit* Edit12 = Create<toolkit::TEdit>(*Panel1, "Edit12");
  toolkit::TEdit* Edit13 = Create<toolkit::TEdit>(*Panel1, "Edit13");
  toolkit::TEdit* Edit14 = Create<toolkit::TEdit>(*Panel1, "Edit14");
  toolkit::TEdit* Edit15 = Create<toolkit::TEdit>(*Panel1, "Edit15");
  toolkit::TEdit* Edit16 = Create<toolkit::TEdit>(*Panel1, "Edit16");
  toolkit::TEdit* Edit17 = Create<toolkit::TEdit>(*Panel1, "Edit17");
  toolkit::TEdit* Edit18 = Create<toolkit::TEdit>(*Panel1, "Edit18");
  toolkit::TEdit* Edit19 = Create<toolkit::TEdit>(*Panel1, "Edit19");
  std::unique_ptr<device::TJvHidDeviceController> JvHidDeviceController;
  device::Claim Claim = device::Claim::None;

  // Where the packet-size bar goes on the first activation, when the command line asks.
  std::optional<int> StartPacketSize;
  // What the window listens to, as "sACN 1, Art-Net 0"; shown in its title.
  std::string Listening;
  // Who sends it, after Listening: " from 'Console A'", ", 2 sources", ", no source".
  std::string Senders;
  // The title: the program, what it listens to and from whom, and why no report reaches a
  // transmitter.
  void ShowClaim(device::Claim claim);
  // The same, after the senders changed.
  void ShowSenders(const std::string& senders);

  // The port that the window drives: its levels, set by hand or merged from the network.
  // Its inputs: sACN's universe and Art-Net's, each whole.
  port::Port Port{{port::Range{}, port::Range{}}};
  // The port's state as the window's ChannelBuffer: TransmitFlag, then the levels by channel
  // number.
  window::TChannelBuffer ChannelBuffer() const;
  // The steps of the two handlers of the HID controller's events, shared with the headless node;
  // the transmitter claimed as its HidDevice is the port's output.
  device::DeviceAttachment Attachment{*JvHidDeviceController};
  port::TransmitterOutput Transmitter{Attachment.HidDevice};
  // Levels from the network, merged into the port, stored, sent and shown on the faders.
  void NetworkLevels(net::Protocol protocol, const dmx::Levels& levels,
                     std::span<const std::uint8_t> places, bool live);

 private:
  void Design();
  void BindEvents();
  void NameChannels();
  void RefreshTransmitFlag();
  void RefreshFaders(bool holdPacketSize);
  void ShowLevels(std::span<const dmx::ChannelLevel> levels);

  // Each column's label, fader and value box, left to right.
  struct Column {
    toolkit::TLabel* label;
    toolkit::TScrollBar* fader;
    toolkit::TEdit* value;
  };
  // The position in this table decides the column: Design numbers the entries from 1 and stores
  // the number as Tag, and ShowLevels looks up entry column - 1. Moving a row would tie its
  // controls to another channel.
  const std::array<Column, 16> columns_{{
      {Label3, ScrollBar2, Edit3},
      {Label5, ScrollBar3, Edit4},
      {Label7, ScrollBar4, Edit5},
      {Label6, ScrollBar5, Edit6},
      {Label11, ScrollBar6, Edit7},
      {Label10, ScrollBar7, Edit8},
      {Label9, ScrollBar8, Edit9},
      {Label8, ScrollBar9, Edit16},
      {Label12, ScrollBar18, Edit15},
      {Label13, ScrollBar11, Edit14},
      {Label14, ScrollBar12, Edit13},
      {Label15, ScrollBar13, Edit12},
      {Label16, ScrollBar14, Edit11},
      {Label17, ScrollBar15, Edit10},
      {Label18, ScrollBar16, Edit18},
      {Label19, ScrollBar17, Edit17},
  }};
};

// Starts as null, and the form's constructor does not set it, so it needs an assignment before
// use.
extern TForm1* Form1;
