#pragma once

#include <string>

// Prints the link that gives a phone's browser the right to steer (the page at `page`, with the
// node's token after "#pair=", which the browser never sends as part of an address), and where
// the system has libqrencode its QR code, for the phone's camera. Returns the exit status.
int PrintPairingLink(const std::string& page);
