#pragma once
// The split picker: a drop-down below the main window's split button with
// the split counts the grid offers as icons, and three buttons for going
// back and forward in the split history and for full screen. It reports
// the operator's choice through its callback and closes after each one.
#include <functional>
#include <vector>

#include "live/DropDownForm.h"

class QListWidget;
class TImgBtn;

// The split counts the picker offers, in order: the listed ones up to 64.
std::vector<int> SplitterCounts();

class TfrmSplitter : public TDropDownForm {
 public:
  // Actions of the callback: a count was chosen (value = the count), or
  // the top button with that tag was pressed (value = 1).
  enum Action { kCount = 0, kBack = 1, kForward = 2, kFullScreen = 3 };
  using TSplitterEvent = std::function<void(void* user, TfrmSplitter* picker, int action, int value)>;

  explicit TfrmSplitter(QWidget* owner);

  void SetCallback(TSplitterEvent callback, void* user) {
    callback_ = std::move(callback);
    user_ = user;
  }
  // Remembers the count in use and selects its item (none when not offered).
  void SelectCurrent(int count);
  int Current() const { return current_; }

  // Handlers.
  void FormCreate();
  void lvSplitterClick();
  void OnScreenAction(QWidget* sender);
  void ImgBtn7Click();

  TImgBtn* btnLast;
  TImgBtn* btnNext;
  TImgBtn* btnFullScreen;
  TImgBtn* ImgBtn7;  // close
  QListWidget* lvSplitter;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void Report(int action, int value);

  TSplitterEvent callback_;
  void* user_ = nullptr;
  int current_ = 0;
};
