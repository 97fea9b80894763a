#pragma once
// The setup page of the main window: a navigation bar on the right with one
// link per setup page, and a page area that shows one page at a time. Pages
// are made the first time their link is chosen and kept while the hub lives.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "setup/SetupMessages.h"

class QAction;
class QDialog;
class QLabel;
class QListWidget;
class QTreeWidget;
class TDeviceManager;
class TDVRMgr;
class TDiskwardView;
class TLogClass;
class TRecordCore;
class TRoleMgr;
class TUserMgr;
class TNetDVR;
class TfrmAlarmSetup;
class TfrmMapEditor;
class TfrmDeviceSetup;
class TfrmLocalCfg;
class TfrmRecordManager;
class TfrmUserManager;
struct TUser;

class TfrmAllSetup : public QWidget {
 public:
  // Links of the navigation bar, in their order.
  enum Link { lnkParam, lnkDevice, lnkUser, lnkRecord, lnkAlarm, lnkMap, lnkBridge, LinkCount };

  explicit TfrmAllSetup(QWidget* parent = nullptr);
  ~TfrmAllSetup() override;
  TfrmAllSetup(const TfrmAllSetup&) = delete;
  TfrmAllSetup& operator=(const TfrmAllSetup&) = delete;

  // The main window's hub (the one its setup page shows), or nullptr. A
  // hub made for the modal record manager never becomes it.
  static TfrmAllSetup* Current();

  // What the creator hands the hub before FormCreate (none owned).
  QTreeWidget* MainTree = nullptr;
  HWND MainHandle = nullptr;
  TDeviceManager* DeviceMgr = nullptr;
  TDVRMgr* DVRMgr = nullptr;
  TRoleMgr* RoleMgr = nullptr;
  TUserMgr* UserMgr = nullptr;
  TRecordCore* RecordCore = nullptr;
  TDiskwardView* DiskManager = nullptr;
  TLogClass* OperationLog = nullptr;
  TUser* User = nullptr;
  // The main window's device-change callback: 0 added, 1 removed, 2 changed.
  std::function<int(QObject* sender, TNetDVR* record, int kind)> DeviceChanged;

  // Set once a device was added or deleted or its connection data changed.
  bool Changed = false;
  // The program's language index when the hub was made, then the one saved.
  int LanguageAtCreate = 0;

  // Rights of the user, hidden links, the language; registers the main
  // window's hub.
  void FormCreate();
  // Opens the first page the user may use.
  void FormShow();
  void actParamSetupExecute();
  void actDeviceManagerExecute();
  void actUserManagerExecute();
  void actRecordManagerExecute();
  void actAlarmSetupExecute();
  // The e-map editor is not part of the program: its link stays hidden and
  // does nothing.
  void actMapExecute();
  void actBridgeExecute() {}

  void OnLocalCfgSaved(TfrmLocalCfg* page);
  void OnAlarmSetupSaved();
  // Hides every page of the page list but page.
  void CloseOtherPages(QWidget* page);
  void TranslateNavBar();
  // An operation-log entry of the pages (sub-type 4 unless given).
  void WriteOperation(const std::string& text, int subType = 4);

  // The record manager on its own, as a modal window over owner, for the
  // dialog of a P2P camera. Answers the dialog's result.
  static int ShowRecordManager(QWidget* owner, TDeviceManager* devices, TUser* user);
  // Modal windows of the setup side go through this when it is set, so that
  // tests can answer them.
  static inline std::function<int(QDialog&)> ExecModal;
  // The timed confirmation (IDYES or IDNO) likewise.
  static inline std::function<int(const std::string& text, int seconds, int defaultButton)> Confirm;
  static int RunModal(QDialog& dialog);
  static int ConfirmBox(const std::string& text, int seconds, int defaultButton);

  // The link (row of lvItems) an action stands for.
  QAction* LinkAction(int link) const { return actions_[link]; }
  // Whether the user's rights allow the link's page.
  bool Allowed(int link) const { return link >= 0 && link < LinkCount && allowed_[link]; }
  // The page the hub shows in front, nullptr when none.
  QWidget* FrontPage() const;

  QWidget* MainBar;
  QLabel* lbGroup;
  QListWidget* lvItems;
  QWidget* pnPage;
  QAction *actParamSetup, *actDeviceManager, *actUserManager, *actRecordManager, *actAlarmSetup, *actMap,
      *actBridge;

  TfrmLocalCfg* LocalCfg = nullptr;
  TfrmDeviceSetup* DeviceSetup = nullptr;
  TfrmUserManager* UserManager = nullptr;
  TfrmRecordManager* RecordManager = nullptr;
  TfrmAlarmSetup* AlarmSetup = nullptr;
  TfrmMapEditor* MapEditor = nullptr;
  // The pages made so far in creation order, the user page excepted.
  std::vector<QWidget*> Pages;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void SyncLinks();
  void AddPage(QWidget* page, bool listed);
  void ShowPage(QWidget* page);
  QAction* actions_[LinkCount] = {};
  // What the user's rights allow (an invisible action reads as disabled).
  bool allowed_[LinkCount] = {};
  bool shown_ = false;
  bool modal_ = false;
};
