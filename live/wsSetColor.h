#pragma once
// The colour frame of the preview tool panel: brightness, contrast,
// saturation and hue of the selected camera on four vertical track bars with
// value boxes. Every change by the operator goes to the owner (the main
// window), which writes it to the device; the owner's own setters move the
// bars without a change report, so loading a camera's colour sends nothing.
#include <QFrame>
#include <functional>

class QLineEdit;
class QLabel;
class TQyLabel;
class TQyTrackBar;

class TfrmSetColor : public QFrame {
 public:
  explicit TfrmSetColor(QWidget* owner = nullptr);

  int GetBrightness() const;
  int GetContrast() const;
  int GetSaturation() const;
  int GetHue() const;
  // Show the value at once and move the bar when the posted move is
  // handled, without OnColorChange.
  void SetBrightness(int value);
  void SetContrast(int value);
  void SetSaturation(int value);
  void SetHue(int value);
  void InitFrame();

  std::function<void(QObject* sender, bool applyAll)> OnColorChange;

  QFrame* gbVideo;
  TQyTrackBar *sbBright, *sbContrast, *sbSaturation, *sbColor;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
  QLabel *imgB, *imgC, *imgS, *imgH;
  TQyLabel *lbDefault, *lbAppAll, *lbClose;

  void lbDefaultClick();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void SetBar(TQyTrackBar* bar, QLineEdit* box, int value);
  void OnSetColor();
  void ShowValues();
};
