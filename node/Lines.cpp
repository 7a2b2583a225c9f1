/*
 * Keeps only the pointer, so the string must outlive its use.
 */
#include "node/Lines.h"

namespace {
const char* programName = "usb-transmitter";
}

const char* ProgramName() {
  return programName;
}

void SetProgramName(const char* name) {
  programName = name;
}
