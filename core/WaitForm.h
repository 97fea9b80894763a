#pragma once
// The busy window: an animation, a text and a progress bar, shown without
// blocking while the window thread works. One at a time, in WaitForm.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "compat/library.h"

class QLabel;
class QProgressBar;

// Plays an animation resource: a picture of square frames side by side.
class TAnimate : public QWidget {
  Q_OBJECT
 public:
  explicit TAnimate(QWidget* parent = nullptr);
  // Opens animation id of module and starts playing; false (and nothing
  // shown) when the module has no such animation.
  bool Open(compat::HMODULE module, int id);
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  int CurrentFrame() const { return current_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::vector<QImage> frames_;
  int current_ = 0;
  QTimer timer_;
};

class TfrmWaitForm : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmWaitForm(QWidget* parent);
  ~TfrmWaitForm() override;

  // Styles: 0 animation only, 1 animation and text, 2 text and progress bar.
  void ApplyStyle(int style, int max);
  void CentreInParent();
  void SetText(const std::string& text);

  QWidget* pnGIF;
  QWidget* shp1;
  QLabel* imgGIF;
  TAnimate* ani1;
  QLabel* lbText;
  QProgressBar* pbMain;
  compat::HMODULE ResLibrary = nullptr;
  QWidget* WaitParent = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void SetWidth(int width);
};

// The busy window while it shows, else nullptr.
extern TfrmWaitForm* WaitForm;

// show false frees the busy window (nothing when there is none); true shows
// it in style 0, 1 or 2 (progress bar 0..max), centred in parent or, when
// parent is nullptr, on the screen; a shown window is restyled.
void ShowWaitForm(bool show, QWidget* parent, std::uint8_t style, int max);
// Sets the caption and the text, each only when not empty; a text too wide
// for the window widens it and centres it again.
void SetWaitText(const std::string& caption, const std::string& text);
// Advances the progress bar by n.
void StepWaitProgress(int n);
