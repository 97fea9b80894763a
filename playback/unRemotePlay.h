#pragma once
// The SD-card player: the recordings a P2P camera keeps on its memory card,
// searched for the last hour, the last half day or a chosen day, listed by
// event type and start time, played one after another through an HX player
// port fed with the frames the P2P library delivers; snapshots, and the
// received stream saved to a file while "Download" is pressed.
#include <QDialog>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/wintypes.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QTreeWidget;
class TImgBtn;
class THXRPC;
class TIotcNetDVR;
class TNetDVRBase;
namespace compat {
class VideoWidget;
}

class TfrmRemotePlay : public QDialog {
 public:
  // Posted by the form to itself: play the next row.
  static constexpr UINT WM_MAPRELOAD = 11024;
  static constexpr int kPlayerPort = 120;
  static constexpr DWORD kDataTimeoutMs = 5000;
  // The search's time windows (cbbTime's items).
  enum TimeWindow { twOneHour, twHalfDay, twSelect };

  // Finds the adapter of a device by host (port 0: any); the main window's
  // connection manager answers.
  using TFindDVR = std::function<TNetDVRBase*(const std::string& host, WORD port)>;

  explicit TfrmRemotePlay(TFindDVR findDVR, QWidget* owner = nullptr);
  ~TfrmRemotePlay() override;

  // The camera's UID (its adapter's host); set before the form shows.
  std::string DeviceKey;
  // The camera's adapter, when it is a P2P camera's: found again by the
  // UID each time, since the form stays open while other windows delete
  // the camera and its adapter goes with it.
  TIotcNetDVR* Device() const;
  // The start time of each row of lvFile, in order.
  std::vector<SYSTEMTIME> StartTimes;
  std::atomic<int> PlayHandle{-1};
  std::unique_ptr<THXRPC> Player;
  std::array<BYTE, 16> StreamHeader{};
  std::atomic<DWORD> LastDataTick{0};
  int CurrentRow = 0;
  std::string DownloadFolder;

  compat::VideoWidget* pnShow;
  QTreeWidget* lvFile;
  QComboBox* cbbRType;
  QComboBox* cbbTime;
  QDateEdit* dtpTime;
  TImgBtn* imgbtnBasic;
  TImgBtn* imgbtnSearch;
  TImgBtn* imgbtnPlay;
  TImgBtn* imgbtnStop;
  TImgBtn* imgbtnCapture;
  TImgBtn* imgbtnDownload;
  QLabel* lbState;
  QLabel* lbCount;
  QTimer tmrCheck;

  // The time window of a search made at `now`: the last hour; the last half
  // day, but not before midnight; or the whole of `day`.
  static void SearchWindow(TimeWindow window, TDateTime now, TDateTime day, SYSTEMTIME& start,
                           SYSTEMTIME& end);
  // The file a download of a recording that started at `start` goes to:
  // the day is part of the name, so that another day's recording of the
  // same time of day is never replaced.
  std::string DownloadFileName(const SYSTEMTIME& start) const;
  // The download file open now ("" when none).
  std::string DownloadPath() const;

  void imgbtnSearchClick();
  void imgbtnPlayClick();
  void imgbtnStopClick();
  void imgbtnCaptureClick();
  void imgbtnDownloadClick();
  void tmrCheckTimer();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  static void DataCallback(int handle, int type, const BYTE* buffer, int length, void* user);
  static void EndCallback(int handle, int flag, void* user);
  void OnData(const BYTE* buffer, int length);
  void PlayNextRow();
  void EnableControls(bool enabled);
  void StartDownloadFile(int row);
  void CloseDownloadFile();
  int LoginHandle() const;

  TFindDVR findDVR_;
  HWND sink_ = nullptr;
  // Mirrors imgbtnDownload's pressed state for the data thread.
  std::atomic<bool> downloading_{false};
  // The download file: opened and closed on the window thread, written on
  // the data thread.
  mutable std::mutex fileLock_;
  std::FILE* downloadFile_ = nullptr;
  std::string downloadPath_;
};
