/*
 * Closes and restores through QWidget; close returns false when the window refuses the close
 * event.
 */
#include <QWidget>

#include "tests/support/FormFixture.h"

namespace testing_support {

bool FormFixture::CloseWindow() {
  return form->Widget()->close();
}

void FormFixture::RestoreWindow() {
  form->Widget()->showNormal();
}

}  // namespace testing_support
