#pragma once

// The program's name, as its lines on stderr begin: "usb-transmitter", or "usb-transmitter-node"
// once the node alone has read its command line.
const char* ProgramName();
void SetProgramName(const char* name);
