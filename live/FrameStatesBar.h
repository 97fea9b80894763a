#pragma once
// The state bar across the top of every video window: the camera name and up
// to five indicator buttons, right-aligned. The main window uses the first
// visible button as the window's record mark and the second as its alarm mark.
#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

// A state-bar button: a 16 x 16 picture that keeps its pressed state.
class TCamBarButton : public QAbstractButton {
 public:
  explicit TCamBarButton(QWidget* parent);
  void SetPictures(const QPixmap* normal, const QPixmap* down);
  bool Down() const { return isChecked(); }
  void SetDown(bool down) { setChecked(down); }
  int Tag = 0;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const QPixmap* normal_ = nullptr;
  const QPixmap* down_ = nullptr;
};

// (button or label, tag, in-out Accept); tag -1 only selects the window.
using TBarButtonCallback = std::function<void(QObject* sender, int tag, bool& accept)>;

class TfrmCamBar : public QWidget {
 public:
  static constexpr int kButtons = 5;
  static constexpr int kButtonSize = 16;

  explicit TfrmCamBar(QWidget* owner);
  ~TfrmCamBar() override;

  // The visible button at place `position` of the visible order (0 = the
  // lowest visible index); a position outside 0..4 counts as 0.
  TCamBarButton* GetButton(int position) const;
  void SetButtonMask(quint16 mask);
  void ArrangeButtons();
  // Fits the camera label between the left edge and the buttons.
  void FitLabel();
  // Window 0's bar makes the pictures; every other bar shares them.
  void LoadButtonPictures();
  void ShareButtonPictures(const TfrmCamBar* other);
  void SetupButtons();
  void ButtonClicked(TCamBarButton* button);

  void SetCameraName(const QString& name);
  QString CameraName() const { return EditCamera->text(); }
  int VisibleButtonCount() const { return visibleCount_; }
  // The audio mark: the speed button's font colour.
  void SetAudioMark(bool on);
  bool AudioMark() const { return audioMark_; }

  QLabel* EditCamera;
  QAbstractButton* SpAudio;
  TBarButtonCallback OnButtonClick;
  QWidget* const Owner;

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LabelClicked();

  std::array<TCamBarButton*, kButtons> buttons_{};
  std::array<int, kButtons> visibleOrder_{0, 1, 2, 3, 4};
  quint16 mask_ = 0;
  int visibleCount_ = 0;
  bool audioMark_ = false;
  // Window 0's bar owns the ten pictures; the others point at them.
  struct Pictures {
    std::array<QPixmap, kButtons> normal;
    std::array<QPixmap, kButtons> down;
  };
  std::unique_ptr<Pictures> owned_;
  const Pictures* pictures_ = nullptr;
};
