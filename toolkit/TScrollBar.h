#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "toolkit/TWinControl.h"

#ifndef _WIN32
class QScrollBar;
#endif

namespace toolkit {

enum class TScrollBarKind { sbHorizontal, sbVertical };

// A scroll bar that is no tab stop. An arrow click moves it by SmallChange and a trough click by
// LargeChange toward the click; a thumb drag raises a change for every position on the way.
class TScrollBar final : public TWinControl {
 public:
  static constexpr TControlClass Class = TControlClass::ScrollBar;

  TScrollBar(TWinControl& parent, std::string name, TScrollBarKind kind);

  TScrollBarKind Kind() const { return kind_; }
  int Min() const;
  void SetMin(int min);
  int Max() const;
  void SetMax(int max);
  int SmallChange() const;
  void SetSmallChange(int step);
  int LargeChange() const;
  void SetLargeChange(int step);

  int Position() const;
  // Brings the value into Min..Max; when it then differs from the position, the bar takes it and
  // raises OnChange before this returns. An error in that handler comes back out of this call.
  void SetPosition(int position);

  TNotifyEvent OnChange;

  // What assistive technology reads of the bar: the value that a position stands for,
  // origin + direction × position, and that value as the operator reads it. By default the
  // position, in decimal.
  void SetSpokenValue(int origin, int direction, std::function<std::string(int)> text = {}) {
    spokenOrigin_ = origin;
    spokenDirection_ = direction;
    spokenText_ = std::move(text);
  }
  int SpokenValue(int position) const { return spokenOrigin_ + spokenDirection_ * position; }
  int PositionOfSpokenValue(int value) const { return (value - spokenOrigin_) * spokenDirection_; }
  std::string SpokenText(int value) const {
    return spokenText_ ? spokenText_(value) : std::to_string(value);
  }

#ifndef _WIN32
  // The Qt widget, for the Qt build's style, accessibility and tests.
  QScrollBar* Bar() const;
#endif

 private:
  void Change();

  TScrollBarKind kind_;
  int spokenOrigin_ = 0;
  int spokenDirection_ = 1;
  std::function<std::string(int)> spokenText_;
  std::exception_ptr* settingError_ = nullptr;  // set while SetPosition runs
#ifdef _WIN32
  // The system's scroll bar keeps its range and position, but not its steps.
  int smallChange_ = 1;
  int largeChange_ = 1;
#endif
};

}  // namespace toolkit
