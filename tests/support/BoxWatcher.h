#pragma once

#include <QMessageBox>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Records every message box that the program opens and dismisses it as the operator would, once
// the box runs its own event loop.
class BoxWatcher : public QObject {
 public:
  struct Box {
    std::string Title;
    std::string Text;
    QMessageBox::Icon Icon;
    int Buttons;
    std::string ButtonText;
    bool ButtonHasIcon;
  };

  BoxWatcher();
  ~BoxWatcher() override;

  std::vector<Box> Shown;
  // Runs while the next box is open, before it is dismissed.
  std::function<void()> WhileOpen;
  int DismissKey = Qt::Key_Return;

  std::vector<std::string> Texts() const;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace testing_support
