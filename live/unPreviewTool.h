#pragma once
// The tool panel at the left of the live view: the PTZ panel on its page
// "PTZ" and the colour frame on its page "Color". It owns the PTZ panel's
// events: it checks the operator's rights, finds the camera of the selected
// window through its host and sends the panel's commands to that camera's
// live reader or device. Preset names live per camera in data/PTZ.xml.
#include <QDialog>
#include <QFrame>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/wintypes.h"

class QStackedWidget;
class TImgBtn;
class TNetDVRBase;
class TNetDVRDirect;
class TfrmPTZPanel;
class TfrmPrePoint;
class TfrmSetColor;

class TfrmPreviewTool : public QFrame {
 public:
  // Host services (the main window).
  struct THost {
    // The live reader of the selected preview window, or nullptr.
    std::function<TNetDVRDirect*()> GetCurrentDirect;
    // The logged-in operator's right (group, bit).
    std::function<bool(int group, int bit)> HasRight;
    // The device adapter of a host (port 0: any port), or nullptr.
    std::function<TNetDVRBase*(const std::string& host, WORD port)> FindDVR;
  };
  // Modal dialogs (the cruise editor) go through this when set, so that
  // tests can answer them.
  static inline std::function<int(QDialog&)> ExecModal;
  static constexpr const char* kNoRight = "Permission is not enough or level is too low!";

  explicit TfrmPreviewTool(THost host, QWidget* owner = nullptr);
  ~TfrmPreviewTool() override;

  bool IsColorPageActive() const;
  void RefreshPages();
  int ActivePage() const;

  // Raised when the "Color" page becomes active through the tool bar.
  std::function<void(QObject* sender)> OnColorPage;

  TfrmPTZPanel* PTZPanel() const { return ptz_; }
  TfrmSetColor* ColorFrame() const { return color_; }
  // The preset drop-down, made on first use.
  TfrmPrePoint* PrePoint() const { return prePoint_.get(); }

  QFrame* clbrPTZ;
  TImgBtn *btnPTZ, *btnColor, *btnCruise;
  QStackedWidget* pgc1;
  QWidget *ts1, *ts2, *ts3;

  // The PTZ panel's event handlers.
  void SendPTZ(QObject* sender, int code, bool stop, int speed);
  void SendPTZEx(QObject* sender, int code, bool stop, int speed);
  bool StorePresetName(QObject* sender, int code, int row, const std::string& name);
  void LoadPresetNames(QObject* sender);
  void PresetSaved(QObject* sender);
  bool RunCruise(QObject* sender, int track, int action);
  void QualityRequest(QObject* sender, bool get, int& level);
  void SpeedRequest(QObject* sender, bool get, int& level);
  void IRRequest(QObject* sender, bool get, int& mode);
  bool CanControl(QObject* sender);

  // Picture orientation bits of the camera (1 upside down, 2 mirrored), -1
  // without an answer; SetMirror answers whether the camera took them.
  static int GetMirror(TNetDVRBase* device, int channel);
  static bool SetMirror(TNetDVRBase* device, int channel, int bits);
  // The preset names of a camera: 255 entries, "None" where none is kept.
  // fault: why PTZ.xml, there, did not read ("" when it read or is missing).
  static std::vector<std::string> ReadPresetNames(const std::string& host, int channel, std::string* fault = nullptr);
  static std::string PresetFile();

 private:
  void OnToolBarClick(TImgBtn* button);
  bool Allowed(int group, int bit) const;
  void NoRight();
  void ShowPrePoint(int code, TNetDVRDirect* reader);
  TNetDVRBase* DeviceOfReader(const TNetDVRDirect* reader) const;

  THost host_;
  TfrmPTZPanel* ptz_;
  TfrmSetColor* color_;
  std::unique_ptr<TfrmPrePoint> prePoint_;
};
