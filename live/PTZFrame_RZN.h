#pragma once
// The PTZ panel of the live view: the direction pad with its auto button,
// zoom and focus, patrol and mirror, preset-point buttons, the IR, quality
// and speed menus, and an advanced page with 255 presets and the cruise
// commands. The panel talks to no device: every action becomes an event
// with a numeric code, and its owner (the preview tool panel) checks the
// rights and sends the command to the camera of the selected window.
#include <QFrame>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;
class TImgBtn;
class TQyLabel;
class TQyTrackBar;
class TSpinEdit;

class TfrmPTZPanel : public QFrame {
 public:
  // Codes of OnPTZControl; the program's PTZ command is the code plus 10.
  enum : int {
    kLeft = 0, kRight = 1, kUp = 2, kDown = 3, kAutoOn = 8, kAutoOff = 9, kFocusNear = 12,
    kFocusFar = 13, kZoomIn = 14, kZoomOut = 15, kRelay1 = 16, kSetPreset = 20, kClearPreset = 21,
    kGotoPreset = 22
  };
  // Codes of OnPTZCommandEx.
  enum : int { kHPatrol = 0, kVPatrol = 1, kMirrorUpDown = 2, kMirrorLeftRight = 3, kPointAdd = 6, kPointCall = 7 };
  static constexpr int kPresetRows = 255;
  static constexpr int kNamedPresets = 32;  // names are kept for the first 32 only

  explicit TfrmPTZPanel(QWidget* owner = nullptr);
  ~TfrmPTZPanel() override;

  // One-time set-up (rows, hints, menus, speeds, skin pictures).
  void InitPanel(bool value);
  // names[i] becomes row i's name for every i below both counts; nullptr:
  // every row "None". Then row 0 is selected and its name edited.
  void SetPresetNames(const std::vector<std::string>* names);
  bool IsCurrentCamera(const std::string& host, int channel) const;
  void SetCurrentCamera(const std::string& host, int channel);
  void SetQualityLevel(int level);
  void SetSpeedLevel(int level);
  void SetIRMode(int mode);
  int QualityLevel() const { return qualityLevel_; }
  int SpeedLevel() const { return speedLevel_; }
  int IRMode() const { return irMode_; }
  bool AdvancedOpen() const { return advOpen_; }

  // The pan speed of a level: 33, 66, 99.
  static int SpeedOfLevel(int level);

  // Owner events.
  std::function<void(QObject* sender, int code, bool stop, int speed)> OnPTZControl;
  std::function<void(QObject* sender, int code, bool stop, int speed)> OnPTZCommandEx;
  std::function<bool(QObject* sender, int code, int row, const std::string& name)> OnPresetName;
  std::function<void(QObject* sender)> OnPresetChanged;
  std::function<void(QObject* sender)> OnGetPresetNames;
  std::function<void(QObject* sender, int track, int action)> OnCruise;
  std::function<void(QObject* sender, bool get, int& level)> OnQuality;
  std::function<void(QObject* sender, bool get, int& level)> OnSpeedLevel;
  std::function<void(QObject* sender, bool get, int& mode)> OnIRMode;
  std::function<bool(QObject* sender)> OnCanControl;

  // Controls.
  QFrame* pnPTZ;
  TImgBtn *btnLeft, *btnRight, *btnUp, *btnDown, *btnPTZAuto;
  TImgBtn *btnFocusAdd, *btnFocusDel, *btnZoomAdd, *btnZoomDel;
  TImgBtn *btnRelay1, *btnRelay2, *btnRelay3, *btnRelay4;
  TImgBtn *btnHPatrol, *btnVPatrol, *btnMirrorUpDown, *btnMirrorLeftRight, *btnPointAdd, *btnPointCall;
  TImgBtn *btnIR, *btnLED, *btnSpeed, *btnAdv, *btnSpeed1;
  QFrame* pnSpeed;
  TQyTrackBar *tbSpeed, *tbLens;
  QFrame* pnAdv;
  QTreeWidget* lvPoint;
  TSpinEdit* sePoint;
  QLineEdit* edPreset;
  QLabel* lb1;
  TQyLabel *lb2, *lb3, *lb4, *lbClose;
  TSpinEdit* seCruise;
  TQyLabel *lbStart, *lbStop, *lbConfig;
  QMenu *pmSpeed, *pmIR, *pmQuality;

  // Handlers the controls call (public so that the owner's tests read as
  // an operator's actions through the controls).
  void btnAdvClick();
  void lbCloseClick();
  void btnSpeed1Click();
  void lvPointClick();
  void sePointChange();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildControls();
  void LoadSkinPictures();
  void PressHold(TImgBtn* button, int code, bool lens);
  void OnRelay(TImgBtn* button);
  void OnPTZCmdEX(TImgBtn* button);
  void PopupMenu(TImgBtn* button, QMenu* menu);
  void OnSetSpeed(QAction* item);
  void OnQualityClick(QAction* item);
  void OnClickIR(QAction* item);
  void TickOnly(QMenu* menu, int tag);
  void tbSpeedChange();
  void OnPreset(TQyLabel* label);
  void OnCruiseClick(TQyLabel* label);
  QString NoneText() const;

  bool initialised_ = false;
  bool advOpen_ = false;
  std::string host_;
  int channel_ = -1;
  int qualityLevel_ = -1;
  int speedLevel_ = 1;
  int irMode_ = 1;
  std::vector<std::pair<TImgBtn*, int>> clicks_;  // per extended button: clicks so far
};
