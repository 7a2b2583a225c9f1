/*
 * Sends the window frame's system commands synchronously, so visibility afterwards tells whether
 * the close went through.
 */
#include <windows.h>

#include "tests/support/FormFixture.h"

namespace testing_support {

bool FormFixture::CloseWindow() {
  SendMessageW(form->Widget(), WM_SYSCOMMAND, SC_CLOSE, 0);
  return !IsWindowVisible(form->Widget());
}

void FormFixture::RestoreWindow() {
  SendMessageW(form->Widget(), WM_SYSCOMMAND, SC_RESTORE, 0);
}

}  // namespace testing_support
