#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QEventLoop;

namespace toolkit {

// Watches a window until it first paints.
class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(QWidget& window);
  ~FirstPaint() override;

  // Runs `step` from the event loop once the window has painted.
  void Then(std::function<void()> step);
  // Runs the event loop until the window has painted, unless it cannot be soon: it is hidden or
  // minimised, or becomes so.
  void Await();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Waitable() const;
  void Done();

  QPointer<QWidget> window_;
  bool painted_ = false;
  std::vector<std::function<void()>> steps_;
  std::vector<QEventLoop*> waiting_;
};

}  // namespace toolkit
