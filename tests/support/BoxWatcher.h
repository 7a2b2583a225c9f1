#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

enum class BoxIcon { None, Error, Other };

// Records every message box that the program opens and dismisses it as the operator would, once
// the box runs its own event loop.
class BoxWatcher {
 public:
  struct Box {
    std::string Title;
    std::string Text;
    BoxIcon Icon;
    int Buttons;
    std::string ButtonText;
    bool ButtonHasIcon;
  };

  BoxWatcher();
  ~BoxWatcher();
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  std::vector<Box> Shown;
  // Runs while the next box is open, before it is dismissed.
  std::function<void()> WhileOpen;
  // The key that dismisses the box, as the window system numbers it: Enter unless set.
  int DismissKey;

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Box& box : Shown)
      texts.push_back(box.Text);
    return texts;
  }

 private:
  class Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace testing_support
