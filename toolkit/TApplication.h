#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/TForm.h"

namespace toolkit {

// The program's one application object: the window system, its title, its forms, and the two
// modal boxes.
class TApplication {
 public:
  // Fixes the pixel layout against the display's density and the user's Qt scale settings before
  // the window system starts.
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  // The first form created is the main form.
  template <class Form, class... Args>
  void CreateForm(Form*& form, Args&&... args) {
    auto created = std::make_unique<Form>(std::forward<Args>(args)...);
    form = created.get();
    if (mainForm_ == nullptr) mainForm_ = form;
    forms_.push_back(std::move(created));
  }
  TForm* MainForm() const { return mainForm_; }

  void SetShowState(TShowState state) { showState_ = state; }
  // The desktop entry that the windows belong to, and their icon: `iconFile` (relative to the
  // program's folder), or the built-in `fallback` where that is not there or cannot be read. The
  // icon comes after the main form's first paint.
  void SetDesktopEntry(const std::string& desktopId, const std::string& iconFile,
                       const std::string& fallback);
  // Shows the main form and runs the event loop until it is closed.
  int Run();

  // The modal message box: the text, no icon, one OK button that Enter, Esc and the frame's close
  // button all press. Queued events are still delivered while it is open.
  void MessageBox(const std::string& text);
  // The error box, for an error that escaped a handler.
  void ShowException(const std::string& message);

  // Runs `call` from the event loop, after the events that wait there already.
  void Post(std::function<void()> call);
  // Delivers the events that wait, as the event loop would, and returns.
  void ProcessMessages();
#ifndef _WIN32
  // Runs `ready` from the event loop whenever `fd` is readable: how the window's loop carries the
  // system's own loop of sockets, timers and devices.
  void WatchDescriptor(int fd, std::function<void()> ready);
#endif

  // Runs a handler of an event that the toolkit delivers: an error that escapes it ends the
  // handler, is shown in the error box, and the event loop goes on.
  template <class Handler>
  void HandleEvent(Handler&& handler) noexcept {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowException(error.what());
    } catch (...) {
      ShowException("Unknown error");
    }
  }

 private:
  struct Native;  // the window system's part
  void AwaitFirstPaint();
  NativeWidget* BoxParent() const;
  // The errors that came while a box was open, each in its own box, once none is open.
  void ShowPendingErrors();

  std::unique_ptr<Native> native_;
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  TShowState showState_ = TShowState::Normal;
  int boxesOpen_ = 0;
  std::deque<std::string> pendingErrors_;
};

extern TApplication* Application;

// The error box's text: the message, with a full stop when its last character sorts after one.
std::string ErrorBoxText(const std::string& message);

}  // namespace toolkit
