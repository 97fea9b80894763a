#pragma once
// The P2P cameras found on the local network, for the camera dialog to take
// a UID from; embedded in the dialog while a camera is added.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QPushButton;
class QTreeWidget;
class QUrl;
class TDeviceManager;
class TNetDVRBase;

class TfrmLANSearch : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLANSearch(QWidget* parent = nullptr);
  ~TfrmLANSearch() override;

  void Search();
  void CloseSearch();
  bool IsListed(const std::string& uid) const;

  std::unique_ptr<TNetDVRBase> SearchAdapter;
  TDeviceManager* Manager = nullptr;
  std::function<void(TfrmLANSearch*, const std::string& uid)> OnChosen;
  // Makes the adapter of a search (tests put their own); by default the
  // P2P adapter when its library starts, else the Hik adapter.
  static inline std::function<std::unique_ptr<TNetDVRBase>()> MakeSearchAdapter;
  // Opens a device's page (tests catch it).
  static inline std::function<void(const QUrl&)> OpenUrl;

  QTreeWidget* lvDVRInfo;
  QPushButton *btnOK, *btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void OpenPage(int row);
  void btnOKClick();
};
