/*
 * Builds the expected window layout as a flat list of rows: 15 fixed components first, then a
 * label, fader and value box for each of 16 columns, 63 rows in all. The fixed rows and the column
 * names are written out, while the column positions are computed from the column number. Each call
 * returns a fresh list.
 */
#include "tests/support/Design.h"

namespace testing_support {

std::vector<Row> DesignedComponents() {
  // Tag 0 marks what belongs to no column. The bars count from 0 and their boxes from 1: position
  // 23 goes with "24", position 0 with "1".
  std::vector<Row> rows = {
      {"Panel1", "TPanel", 0, 0, 0, 569, 216, ""},
      {"Label1", "TLabel", 0, 344, 9, 27, 13, "Block"},
      {"Label2", "TLabel", 0, 80, 9, 55, 13, "Packet size"},
      {"Bevel1", "TBevel", 0, 0, 31, 561, 2, ""},
      {"Bevel2", "TBevel", 0, 73, 1, 2, 31, ""},
      {"Bevel3", "TBevel", 0, 337, 1, 2, 31, ""},
      {"Label4", "TLabel", 0, 3, 41, 42, 13, "Channel:"},
      {"Label20", "TLabel", 0, 3, 195, 30, 13, "Value:"},
      {"Label21", "TLabel", 0, 512, 7, 7, 20, "-"},
      {"ScrollBar1", "TScrollBar", 0, 375, 8, 98, 16, "", 0, 31, 0},
      {"CheckBox1", "TCheckBox", 0, 8, 8, 65, 17, "Transmit"},
      {"ScrollBar10", "TScrollBar", 0, 151, 8, 146, 16, "", 0, 511, 23},
      {"Edit1", "TEdit", 0, 303, 7, 25, 18, "24", 0, 0, 0, false},
      {"Edit2", "TEdit", 0, 527, 7, 25, 18, "16", 0, 0, 0, false},
      {"Edit19", "TEdit", 0, 482, 7, 25, 18, "1", 0, 0, 0, false},
  };
  // Looked up by column, because the name numbers don't follow the order on screen: column 4 has
  // Label6 and column 8 has Edit16.
  const char* columns[16][3] = {
      {"Label3", "ScrollBar2", "Edit3"},    {"Label5", "ScrollBar3", "Edit4"},
      {"Label7", "ScrollBar4", "Edit5"},    {"Label6", "ScrollBar5", "Edit6"},
      {"Label11", "ScrollBar6", "Edit7"},   {"Label10", "ScrollBar7", "Edit8"},
      {"Label9", "ScrollBar8", "Edit9"},    {"Label8", "ScrollBar9", "Edit16"},
      {"Label12", "ScrollBar18", "Edit15"}, {"Label13", "ScrollBar11", "Edit14"},
      {"Label14", "ScrollBar12", "Edit13"}, {"Label15", "ScrollBar13", "Edit12"},
      {"Label16", "ScrollBar14", "Edit11"}, {"Label17", "ScrollBar15", "Edit10"},
      {"Label18", "ScrollBar16", "Edit18"}, {"Label19", "ScrollBar17", "Edit17"},
  };
  for (int c = 1; c <= 16; ++c) {
    const auto& [label, fader, value] = columns[c - 1];
    // Columns are 32 pixels apart, so the label of column 16 is at 48 + 32 * 15 = 528.
    rows.push_back({label, "TLabel", c, 48 + 32 * (c - 1), 41, 27, 13, std::to_string(c)});
    // Position 255, the maximum, pairs with the text "0" in the value box.
    rows.push_back({fader, "TScrollBar", c, 53 + 32 * (c - 1), 62, 16, 124, "", 0, 255, 255});
    rows.push_back({value, "TEdit", c, 49 + 32 * (c - 1), 193, 25, 18, "0", 0, 0, 0, false});
  }
  return rows;
}

}  // namespace testing_support
