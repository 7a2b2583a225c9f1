#pragma once

#include "tests/support/FormFixture.h"
#include "tests/support/RecordingDevice.h"

namespace testing_support {

// A shown window over a recording device, with its columns' controls at hand.
class Handlers : public RecorderFixture {
 protected:
  template <class T>
  T* Column(int column) {
    for (std::size_t i = 0; i < form->Panel1->ControlCount(); ++i) {
      auto* control = dynamic_cast<T*>(form->Panel1->Controls(i));
      if (control != nullptr && control->Tag == column) return control;
    }
    return nullptr;
  }
  void Transmit(bool on) {
    form->CheckBox1->SetChecked(on);
    device.Writes.clear();
  }
};

}  // namespace testing_support
