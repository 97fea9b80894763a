#pragma once
// The setup hub's page "Alarm Manager": for alarm channel 0 of a device, per
// alarm type, which linkage actions the alarm engine takes (show the alarm
// text, show the video, play a sound, record a camera; the e-map, preset,
// FTP and mail actions are kept in the rule but not shown). Rules can be
// copied to other channels and are saved to data\AlarmDef.xml.
//
// Numbers read from the file index the page's lists only when they fall in
// them: a sound outside 1..9 or a camera beyond the device's channels shows
// as not ticked.
#include <QWidget>

#include "setup/CopyChannels.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAlarmTask;
class TAlarmTaskMgr;
class TfrmAllSetup;
class TLogClass;

class TfrmAlarmSetup : public QWidget {
 public:
  // The timed prompt and the balloons; tests answer them.
  static inline std::function<void(const std::string& text, int seconds)> Prompt;
  static inline std::function<void(const std::string& text, QWidget* control)> Balloon;

  // The hub gives the device tree (DeviceMgr), the connection manager the
  // rules are made with (DVRMgr) and the logged-in user; none is owned.
  explicit TfrmAlarmSetup(TfrmAllSetup* hub, QWidget* parent = nullptr);
  ~TfrmAlarmSetup() override;

  // Called after a successful save.
  std::function<void()> OnSaved;
  // Where operation-log entries go; none writes none.
  TLogClass* OperationLog = nullptr;

  // A channel a rule set can be copied to.
  using TCopyItem = TCopyChannel;

  void FormShow();
  void tvAlarmChange(QTreeWidgetItem* node);
  void OnSelAlarmInType();
  void chkSoundClick();
  void chkRecordClick();
  void btnPlayWaveClick();
  void btnCopyClick();
  // tag 0 ticks, tag 1 clears every item of the copy list.
  void jlCopySelectAllClick(int tag);
  void jlCopyOKClick();
  void jlCopy1Click();
  void btnSaveClick();

  void EnableActionsForType(int type);
  void SetAllActions(bool value);
  void StoreRule(int type);
  QTreeWidgetItem* FindDeviceNode(QTreeWidgetItem* node) const;
  void FreeCopyItems();

  TAlarmTaskMgr* RuleMgr() const { return rules_.get(); }
  TAlarmTask* SelectedTask() const { return task_; }
  int CurrentType() const { return currentType_; }

  QTreeWidget* tvAlarm;
  QTreeWidget* lvAlarmInType;
  QCheckBox* chkAlarmWord;
  QCheckBox* chkVideo;
  QCheckBox* chkSound;
  QComboBox* cbbSelSound;
  QPushButton* btnPlayWave;
  QCheckBox* chkRecord;
  QComboBox* cbbRecord;
  QCheckBox* chkMap;
  QCheckBox* chkPrePoint;
  QCheckBox* chkToFTP;
  QCheckBox* chkToMail;
  QPushButton* btnCopy;
  QPushButton* btnSave;
  QFrame* pnlCopyDev;
  QPushButton* jlCopySelectAll;
  QPushButton* jlCopySelectNone;
  QListWidget* chklstDev;
  QPushButton* jlCopyOK;
  QPushButton* jlCopy1;
  std::vector<std::unique_ptr<TCopyItem>> CopyItems;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void BuildTree();
  void FillCopyList();
  // Shows the tree and the copy list anew when the devices are no longer
  // those they were filled from (true then): other windows delete devices
  // while the page is open.
  bool RefreshWhenChanged();
  void ShowRule();
  void Tell(const std::string& text, QWidget* control);
  void Log(const std::string& text);

  TfrmAllSetup* hub_;
  std::unique_ptr<TAlarmTaskMgr> rules_;
  TAlarmTask* task_ = nullptr;
  QTreeWidgetItem* rememberedNode_ = nullptr;
  int currentType_ = 0;
  bool loading_ = false;
  bool shown_ = false;
  int channelTotal_ = -1;
  std::string deviceMark_;  // the devices the tree and the copy list show
};
