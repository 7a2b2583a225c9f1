#include "app/PairingLink.h"

#include <cstdio>
#include <string>
#include <vector>

#include "node/Lines.h"
#include "state/StateFiles.h"

#ifdef USB_TRANSMITTER_QRENCODE
#include <qrencode.h>
#endif

namespace {

// The token of the node that serves the page: the user's own, else the service's.
std::string ServedToken(std::string& where) {
  std::vector<std::string> folders{StateDirectory()};
#ifndef _WIN32
  folders.emplace_back("/var/lib/usb-transmitter");
#endif
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    where = folder + "/token";
    const StateFile file = ReadStateFile(where, 64);
    if (file.Text && IsSecret(*file.Text)) return *file.Text;
  }
  return {};
}

#ifdef USB_TRANSMITTER_QRENCODE
// Two rows of modules a line, in half blocks; the light modules and the quiet zone drawn, as on a
// terminal of light text on a dark ground, which cameras read as they read paper.
void PrintCode(const std::string& text) {
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) return;
  const int quiet = 2;
  const int size = code->width + 2 * quiet;
  const auto dark = [&](int x, int y) {
    x -= quiet;
    y -= quiet;
    return x >= 0 && y >= 0 && x < code->width && y < code->width &&
           (code->data[y * code->width + x] & 1) != 0;
  };
  std::string lines;
  for (int y = 0; y < size; y += 2) {
    for (int x = 0; x < size; ++x) {
      const bool top = !dark(x, y);
      const bool bottom = y + 1 < size && !dark(x, y + 1);
      lines += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    lines += '\n';
  }
  QRcode_free(code);
  std::fputs(lines.c_str(), stdout);
}
#endif

}  // namespace

int PrintPairingLink(const std::string& page) {
  std::string where;
  const std::string token = ServedToken(where);
  if (token.empty()) {
    std::fprintf(stderr,
                 "%s: no token of a node to pair with (%s): start the node with --http first, as "
                 "the user it runs as.\n",
                 ProgramName(), where.c_str());
    return 1;
  }
  const std::string link = page + (page.ends_with('/') ? "" : "/") + "#pair=" + token;
  std::printf(
      "Open this link in the browser of the phone that is to steer (it may steer until every "
      "browser is forgotten from the page):\n\n  %s\n\n",
      link.c_str());
#ifdef USB_TRANSMITTER_QRENCODE
  std::puts("Or point its camera at this code:\n");
  PrintCode(link);
#endif
  std::fflush(stdout);
  return 0;
}
