/*
 * Edits what happens on an alarm, one device and one alarm type at a time. Picking a node in the
 * device tree finds or creates that device's task in rules_, and picking a type row shows its rule
 * in the boxes. The boxes are the only copy of an edit until StoreRule writes them into task_, so
 * it runs before anything changes the device, the type or the tree, and before a copy or a save.
 * The flags loading_ and shown_ stop it from storing boxes that do not belong to the current rule.
 * Edits and copies stay in memory until Save calls SaveToFile.
 */
#include "setup/unAlarmSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "compat/paths.h"
#include "components/QyFonts.h"
#include "core/AlarmClass.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MessageHelpers.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "setup/unAllSetup.h"

namespace {

// Sounds are numbered from 1 in a rule, so entry 0 of the combo is sound 1 and entry 8 is sound 9.
constexpr int kSoundCount = 9;
// Role under which each row of the copy list holds its TCopyItem pointer; jlCopyOKClick reads it
// back with the same cast.
constexpr int kCopyItemRole = Qt::UserRole + 1;
// The two types the page lists; the engine also knows 2 and 3.
constexpr int kListedTypes = 2;

// T translates its text first; Q only converts, for text already translated or for data such as
// channel names.
QString T(const std::string& s) { return QString::fromStdString(Translate(s)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The first occurrence of token in text replaced by value: translated
// formats are data, never handed to printf.
std::string Fill(std::string text, const std::string& token, const std::string& value) {
  // Without the token the text comes back unchanged, so a translation that dropped it still shows.
  const std::size_t at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), value);
  return text;
}

// For example "Set: %s,Channel: %d" with "dvr1" and 0 gives "Set: dvr1,Channel: 0".
std::string Format(const std::string& format, const std::string& s, int n) {
  return Fill(Fill(format, "%s", s), "%d", std::to_string(n));
}

}  // namespace

// A null hub is allowed: the tree then gets no devices and Log writes nothing.
TfrmAlarmSetup::TfrmAlarmSetup(TfrmAllSetup* hub, QWidget* parent) : QWidget(parent), hub_(hub) {
  QFont face = QyFont(QString::fromUtf8("宋体"), 9);
  // A size in pixels keeps the text the same height whatever the screen's DPI, to suit the fixed
  // widths and heights below.
  face.setPixelSize(12);
  setFont(face);
  resize(1003, 528);
  auto* outer = new QHBoxLayout(this);
  tvAlarm = new QTreeWidget(this);
  tvAlarm->setHeaderHidden(true);
  tvAlarm->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvAlarm->setFixedWidth(240);
  tvAlarm->setStyleSheet(QStringLiteral("QTreeWidget::item:selected { background: rgb(135, 206, 235); color: black; }"));
  outer->addWidget(tvAlarm);

  auto* right = new QVBoxLayout;
  lvAlarmInType = new QTreeWidget(this);
  lvAlarmInType->setRootIsDecorated(false);
  lvAlarmInType->setColumnCount(2);
  lvAlarmInType->setHeaderLabels({T("Alarm Type"), T("Memo")});
  lvAlarmInType->header()->resizeSection(0, 160);
  lvAlarmInType->setFixedHeight(90);
  right->addWidget(lvAlarmInType);

  auto* handle = new QGroupBox(QStringLiteral("Alarm Handle"), this);
  auto* grid = new QGridLayout(handle);
  chkAlarmWord = new QCheckBox(QStringLiteral("Show Alarm Word"), handle);
  chkVideo = new QCheckBox(QStringLiteral("Show Video"), handle);
  chkSound = new QCheckBox(QStringLiteral("Play Aduio"), handle);
  cbbSelSound = new QComboBox(handle);
  btnPlayWave = new QPushButton(QString::fromUtf8("▶"), handle);
  btnPlayWave->setFixedWidth(32);
  chkRecord = new QCheckBox(QStringLiteral("Make Record"), handle);
  cbbRecord = new QComboBox(handle);
  for (QComboBox* c : {cbbSelSound, cbbRecord}) c->setMinimumWidth(160);
  chkMap = new QCheckBox(QStringLiteral("Show EMap"), handle);
  chkPrePoint = new QCheckBox(QStringLiteral("Show Preset Position"), handle);
  chkToFTP = new QCheckBox(QStringLiteral("Upload to FTP"), handle);
  chkToMail = new QCheckBox(QStringLiteral("Send mail"), handle);
  grid->addWidget(chkAlarmWord, 0, 0);
  grid->addWidget(chkVideo, 1, 0);
  grid->addWidget(chkSound, 2, 0);
  grid->addWidget(cbbSelSound, 2, 1);
  grid->addWidget(btnPlayWave, 2, 2);
  grid->addWidget(chkRecord, 3, 0);
  grid->addWidget(cbbRecord, 3, 1);
  grid->addWidget(chkMap, 4, 0);
  grid->addWidget(chkPrePoint, 4, 1);
  grid->addWidget(chkToFTP, 5, 0);
  grid->addWidget(chkToMail, 5, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(6, 1);
  // Kept in the rule, not offered here.
  for (QCheckBox* b : {chkMap, chkPrePoint, chkToFTP, chkToMail}) b->hide();
  right->addWidget(handle, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnCopy = new QPushButton(QStringLiteral("Copy"), this);
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  buttons->addWidget(btnCopy);
  buttons->addWidget(btnSave);
  right->addLayout(buttons);
  outer->addLayout(right, 1);

  // The copy panel is in no layout: it floats over the page, and btnCopyClick places and raises
  // it.
  pnlCopyDev = new QFrame(this);
  pnlCopyDev->setFrameShape(QFrame::Box);
  pnlCopyDev->setAutoFillBackground(true);
  pnlCopyDev->resize(420, 260);
  auto* copyRows = new QVBoxLayout(pnlCopyDev);
  auto* copyTop = new QHBoxLayout;
  copyTop->addWidget(new QLabel(QStringLiteral("Copy List:"), pnlCopyDev));
  copyTop->addStretch();
  jlCopySelectAll = new QPushButton(QStringLiteral("Select All"), pnlCopyDev);
  jlCopySelectNone = new QPushButton(QStringLiteral("Select None"), pnlCopyDev);
  copyTop->addWidget(jlCopySelectAll);
  copyTop->addWidget(jlCopySelectNone);
  copyRows->addLayout(copyTop);
  chklstDev = new QListWidget(pnlCopyDev);
  chklstDev->setFlow(QListView::TopToBottom);
  chklstDev->setWrapping(true);
  chklstDev->setResizeMode(QListView::Adjust);
  chklstDev->setGridSize(QSize(200, 20));
  copyRows->addWidget(chklstDev, 1);
  auto* copyBottom = new QHBoxLayout;
  copyBottom->addStretch();
  jlCopyOK = new QPushButton(QStringLiteral("OK"), pnlCopyDev);
  jlCopy1 = new QPushButton(QStringLiteral("Cancel"), pnlCopyDev);
  copyBottom->addWidget(jlCopyOK);
  copyBottom->addWidget(jlCopy1);
  copyRows->addLayout(copyBottom);
  for (QPushButton* b : {jlCopySelectAll, jlCopySelectNone, jlCopyOK, jlCopy1}) b->setFlat(true);
  pnlCopyDev->hide();

  connect(tvAlarm, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { tvAlarmChange(node); });
  connect(lvAlarmInType, &QTreeWidget::currentItemChanged, this, [this] { OnSelAlarmInType(); });
  // The boxes use clicked, not toggled, so setChecked calls from ShowRule and SetAllActions do not
  // run these handlers.
  connect(chkSound, &QCheckBox::clicked, this, [this] { chkSoundClick(); });
  connect(chkRecord, &QCheckBox::clicked, this, [this] { chkRecordClick(); });
  connect(btnPlayWave, &QPushButton::clicked, this, [this] { btnPlayWaveClick(); });
  connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(jlCopySelectAll, &QPushButton::clicked, this, [this] { jlCopySelectAllClick(0); });
  connect(jlCopySelectNone, &QPushButton::clicked, this, [this] { jlCopySelectAllClick(1); });
  connect(jlCopyOK, &QPushButton::clicked, this, [this] { jlCopyOKClick(); });
  connect(jlCopy1, &QPushButton::clicked, this, [this] { jlCopy1Click(); });

  // FormCreate.
  BuildTree();
  // tvAlarmChange uses rules_ without a check. The tree's signal is already connected, but
  // BuildTree blocks it while filling, so no selection arrives before the rules exist.
  rules_ = std::make_unique<TAlarmTaskMgr>(hub_ ? hub_->DVRMgr : nullptr);
  rules_->LoadFromFile();
  for (int type = 0; type < kListedTypes; ++type) {
    // Rows are added in type order because OnSelAlarmInType takes the row's index as the alarm
    // type.
    auto* row = new QTreeWidgetItem(lvAlarmInType);
    row->setText(0, T(AlarmKindNames[type]));
    row->setText(1, T(AlarmKindHints[type]));
  }
  // The number is padded by hand since the format is only searched for its token: n = 3 turns
  // "Audio%.2d" into "Audio03".
  const std::string soundFormat = Translate("Audio%.2d");
  for (int n = 1; n <= kSoundCount; ++n)
    cbbSelSound->addItem(Q(Fill(soundFormat, "%.2d", (n < 10 ? "0" : "") + std::to_string(n))));
  cbbSelSound->setCurrentIndex(0);
  FillCopyList();
  SetAllActions(false);
  TranslateControl(this);
  if (tvAlarm->topLevelItemCount() > 0) tvAlarm->scrollToItem(tvAlarm->topLevelItem(0));
}

TfrmAlarmSetup::~TfrmAlarmSetup() = default;

// A Balloon callback, when set, takes the message in place of the on-screen balloon.
void TfrmAlarmSetup::Tell(const std::string& text, QWidget* control) {
  if (Balloon) Balloon(text, control);
  else ShowBalloonOn(text, control, 5000);
}

void TfrmAlarmSetup::Log(const std::string& text) {
  if (OperationLog && hub_ && hub_->User) OperationLog->AddOperationLog(4, text, hub_->User->NAME, 2);
}

// Refills the device tree and records the channel total and list mark it was built from;
// RefreshWhenChanged and tvAlarmChange compare against these to notice a stale tree.
void TfrmAlarmSetup::BuildTree() {
  TDeviceManager* devices = hub_ ? hub_->DeviceMgr : nullptr;
  // clear() deletes the nodes, so the remembered pointer must go first.
  rememberedNode_ = nullptr;
  // Blocked so that tvAlarmChange is not called for nodes while they are being removed or added.
  tvAlarm->blockSignals(true);
  tvAlarm->clear();
  if (devices) {
    devices->BuildCenterTree(tvAlarm, true);
    channelTotal_ = devices->ChannelTotal();
  }
  deviceMark_ = DeviceListMark(devices);
  tvAlarm->blockSignals(false);
}

void TfrmAlarmSetup::FillCopyList() {
  FillCopyChannels(chklstDev, hub_ ? hub_->DeviceMgr : nullptr, CopyItems, kCopyItemRole);
}

void TfrmAlarmSetup::FreeCopyItems() {
  // The rows go before CopyItems, so no row is left with a pointer to an item that is gone.
  chklstDev->clear();
  CopyItems.clear();
}

void TfrmAlarmSetup::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TfrmAlarmSetup::FormShow() {
  RefreshWhenChanged();
  pnlCopyDev->hide();
}

// Rebuilds the tree and the copy list when the devices differ from those shown, and answers
// whether it did. Both the channel total and the mark must match for the page to be left alone.
// After a rebuild no device is selected.
bool TfrmAlarmSetup::RefreshWhenChanged() {
  TDeviceManager* devices = hub_ ? hub_->DeviceMgr : nullptr;
  if (devices == nullptr || (devices->ChannelTotal() == channelTotal_ && DeviceListMark(devices) == deviceMark_))
    return false;
  devices->CenterLayerName = Translate("Camera List");
  // What the boxes show goes into its rule before the tree forgets its node.
  StoreRule(currentType_);
  task_ = nullptr;
  // With shown_ false the boxes cleared below cannot be stored as a rule; it turns true again once
  // OnSelAlarmInType has shown one.
  shown_ = false;
  BuildTree();
  FillCopyList();
  SetAllActions(false);
  return true;
}

// Goes down the first branch to its first leaf, so clicking a group selects the first entry below
// it. A node without children is its own answer, and only a null node gives null.
QTreeWidgetItem* TfrmAlarmSetup::FindDeviceNode(QTreeWidgetItem* node) const {
  if (node == nullptr || node->childCount() == 0) return node;
  for (int i = 0; i < node->childCount(); ++i)
    if (QTreeWidgetItem* found = FindDeviceNode(node->child(i))) return found;
  return nullptr;
}

void TfrmAlarmSetup::tvAlarmChange(QTreeWidgetItem* node) {
  // A node of a device deleted meanwhile is never read: the tree is shown
  // anew once this change of its selection is over.
  if (hub_ != nullptr && DeviceListMark(hub_->DeviceMgr) != deviceMark_) {
    // Queued, because BuildTree deletes the nodes that the running currentItemChanged signal is
    // still handing round.
    QMetaObject::invokeMethod(this, [this] { RefreshWhenChanged(); }, Qt::QueuedConnection);
    return;
  }
  QTreeWidgetItem* deviceNode = FindDeviceNode(node);
  if (deviceNode == nullptr) {
    // With no node to go to, the selection returns to the last one, silently, so this handler does
    // not call itself.
    tvAlarm->blockSignals(true);
    tvAlarm->setCurrentItem(rememberedNode_);
    tvAlarm->blockSignals(false);
    return;
  }
  // The boxes still show the device being left, so they are stored before task_ moves on.
  if (task_) StoreRule(currentType_);
  task_ = nullptr;
  // OnSelAlarmInType below begins with StoreRule. Without this flag it would write the old
  // device's boxes into the new device's rule: a sound ticked for the first would appear on the
  // second.
  loading_ = true;
  tvAlarm->blockSignals(true);
  tvAlarm->setCurrentItem(deviceNode);
  tvAlarm->blockSignals(false);
  rememberedNode_ = deviceNode;
  // A leaf that stands for something other than a TNetDVR leaves task_ null, and then storing,
  // copying and saving do nothing.
  if (auto* device = dynamic_cast<TNetDVR*>(TreeNodeObject(deviceNode))) {
    const WORD port = static_cast<WORD>(device->Port);
    // A task is found by host, port and alarm channel; this page edits channel 0. A device seen
    // for the first time gets a new task just by being selected.
    task_ = rules_->FindTask(device->Host, port, 0);
    if (!task_) {
      task_ = rules_->AddTask();
      task_->Host = device->Host;
      task_->Port = port;
      task_->AlarmChannel = 0;
    }
    cbbRecord->clear();
    for (int c = 0; c < device->ChannelCount; ++c) cbbRecord->addItem(Q(device->GetChannelName(c)));
    cbbRecord->setCurrentIndex(cbbRecord->count() > 0 ? 0 : -1);
    // If row 0 is already current, setCurrentItem emits nothing; otherwise it would emit. Blocking
    // the signal and calling the handler directly makes it run exactly once either way.
    lvAlarmInType->blockSignals(true);
    lvAlarmInType->setCurrentItem(lvAlarmInType->topLevelItem(0));
    lvAlarmInType->blockSignals(false);
    currentType_ = 0;
    OnSelAlarmInType();
  }
  loading_ = false;
}

void TfrmAlarmSetup::OnSelAlarmInType() {
  // Must come before currentType_ changes, since the boxes still hold the rule of the type being
  // left.
  StoreRule(currentType_);
  QTreeWidgetItem* row = lvAlarmInType->currentItem();
  if (row == nullptr || task_ == nullptr) return;
  const int type = lvAlarmInType->indexOfTopLevelItem(row);
  EnableActionsForType(type);
  currentType_ = type;
  ShowRule();
  shown_ = true;
}

// The boxes of the rule of the current type, or all cleared without one.
void TfrmAlarmSetup::ShowRule() {
  // task_ must not be null here; OnSelAlarmInType checks it before calling.
  TAlarmDef* rule = task_->FindDef(currentType_);
  if (rule == nullptr) {
    SetAllActions(false);
    return;
  }
  const TAlarmOut& out = rule->Out;
  chkAlarmWord->setChecked(out.ShowWord != 0);
  chkVideo->setChecked(out.ShowVideo != 0);
  // The hidden boxes are filled too, because StoreRule reads them back; otherwise storing would
  // clear those settings in the rule.
  chkMap->setChecked(out.EMap != 0);
  chkPrePoint->setChecked(out.PrePoint != 0);
  chkToFTP->setChecked(out.UpToFTP != 0);
  chkToMail->setChecked(out.SendMail != 0);
  // A number from the file selects an entry only when there is one.
  const bool sound = out.PlayWav >= 1 && out.PlayWav <= cbbSelSound->count();
  // With nine entries, PlayWav 3 ticks the box and selects index 2, while 0 or 12 leaves it
  // unticked at index 0. RecordCam follows the same pattern against the device's channels.
  chkSound->setChecked(sound);
  cbbSelSound->setCurrentIndex(sound ? out.PlayWav - 1 : 0);
  const bool record = out.RecordCam >= 1 && out.RecordCam <= cbbRecord->count();
  chkRecord->setChecked(record);
  cbbRecord->setCurrentIndex(record ? out.RecordCam - 1 : (cbbRecord->count() > 0 ? 0 : -1));
  cbbSelSound->setEnabled(sound);
  cbbRecord->setEnabled(record);
}

// Types 0 and 1 enable every box. Type 2 turns off video, record, preset position and FTP; type 3
// turns off the map as well.
void TfrmAlarmSetup::EnableActionsForType(int type) {
  chkAlarmWord->setEnabled(true);
  chkSound->setEnabled(true);
  chkToMail->setEnabled(true);
  const bool picture = type != 2 && type != 3;
  chkVideo->setEnabled(picture);
  chkRecord->setEnabled(picture);
  chkPrePoint->setEnabled(picture);
  chkMap->setEnabled(type != 3);
  chkToFTP->setEnabled(chkRecord->isEnabled());
}

// Sets all eight boxes, hidden ones included, and lets the two combos follow their boxes. The
// combos keep their selected entry, which StoreRule ignores while the box is unticked.
void TfrmAlarmSetup::SetAllActions(bool value) {
  for (QCheckBox* b : {chkAlarmWord, chkVideo, chkSound, chkRecord, chkMap, chkPrePoint, chkToFTP, chkToMail})
    b->setChecked(value);
  cbbSelSound->setEnabled(chkSound->isChecked());
  cbbRecord->setEnabled(chkRecord->isChecked());
}

// Writes the boxes into the rule of the given type, the reverse of ShowRule. It does nothing while
// a device is loading, before any rule was shown or without a task, so callers need not check. A
// missing rule is added even when every box is clear.
void TfrmAlarmSetup::StoreRule(int type) {
  if (loading_ || !shown_ || task_ == nullptr) return;
  TAlarmDef* rule = task_->FindDef(type);
  if (rule == nullptr) rule = task_->AddDef();
  rule->In.Type = static_cast<BYTE>(type);
  TAlarmOut& out = rule->Out;
  out.ShowWord = chkAlarmWord->isChecked() ? 1 : 0;
  out.ShowVideo = chkVideo->isChecked() ? 1 : 0;
  // Stored as index plus one, leaving 0 to mean no sound: index 2 is stored as 3.
  out.PlayWav = chkSound->isChecked() && cbbSelSound->currentIndex() >= 0
                    ? static_cast<BYTE>(cbbSelSound->currentIndex() + 1)
                    : 0;
  out.RecordCam = chkRecord->isChecked() && cbbRecord->currentIndex() >= 0 ? cbbRecord->currentIndex() + 1 : 0;
  out.EMap = chkMap->isChecked() ? 1 : 0;
  out.PrePoint = chkPrePoint->isChecked() ? 1 : 0;
  out.UpToFTP = chkToFTP->isChecked() ? 1 : 0;
  out.SendMail = chkToMail->isChecked() ? 1 : 0;
  // Its rules count again.
  if (!out.IsEmpty()) task_->Empty = false;
}

void TfrmAlarmSetup::chkSoundClick() {
  cbbSelSound->setEnabled(chkSound->isChecked());
  if (cbbSelSound->currentIndex() < 0) cbbSelSound->setCurrentIndex(0);
}

void TfrmAlarmSetup::chkRecordClick() {
  cbbRecord->setEnabled(chkRecord->isChecked());
  if (cbbRecord->currentIndex() < 0 && cbbRecord->count() > 0) cbbRecord->setCurrentIndex(0);
  chkToFTP->setEnabled(chkRecord->isEnabled());
}

void TfrmAlarmSetup::btnPlayWaveClick() {
  // Plays the selected entry whether or not the sound box is ticked.
  const int index = cbbSelSound->currentIndex();
  if (index < 0) {
    Tell(Translate("Please Select a Audio File!"), cbbSelSound);
    return;
  }
  const std::string file = compat::LocalPath(TAlarmThread::SoundFile(index + 1));
  if (file.empty() || !compat::FileExists(file)) {
    Tell(Translate("The Aduio File not Exist!"), btnPlayWave);
    return;
  }
  PlayWave(file, false, false);
}

void TfrmAlarmSetup::btnCopyClick() {
  // The copy list is refilled only if the devices changed; otherwise the ticks from last time are
  // still there.
  RefreshWhenChanged();
  const QPoint at = btnCopy->mapTo(this, QPoint(0, 0));
  // The panel's bottom edge meets the top of the button, kept inside the page. At a page width of
  // 1003 and a panel width of 420, x is at most 583; a button at y 495 puts the 260 high panel at
  // 235.
  pnlCopyDev->move(std::max(0, std::min(at.x(), width() - pnlCopyDev->width())),
                   std::max(0, at.y() - pnlCopyDev->height()));
  pnlCopyDev->raise();
  pnlCopyDev->show();
}

// Tag 0 ticks every row; any other value unticks them.
void TfrmAlarmSetup::jlCopySelectAllClick(int tag) {
  for (int i = 0; i < chklstDev->count(); ++i)
    chklstDev->item(i)->setCheckState(tag == 0 ? Qt::Checked : Qt::Unchecked);
}

void TfrmAlarmSetup::jlCopy1Click() { pnlCopyDev->hide(); }

void TfrmAlarmSetup::jlCopyOKClick() {
  pnlCopyDev->hide();
  // The list was filled when the panel opened: a channel ticked there whose
  // device went since takes nothing, and nothing is copied.
  if (const int gone = FirstTickedGone(chklstDev, hub_ ? hub_->DeviceMgr : nullptr, kCopyItemRole); gone >= 0) {
    // The text is taken before the refill, which removes the row it comes from.
    const std::string shown = chklstDev->item(gone)->text().toStdString();
    RefreshWhenChanged();
    FillCopyList();
    Tell(FillIn(Translate("%s was deleted in another window."), {shown}), btnCopy);
    return;
  }
  if (task_ == nullptr) return;
  // The copy reads task_, so edits still only in the boxes must be stored first.
  StoreRule(currentType_);
  bool failed = false;
  for (int i = 0; i < chklstDev->count(); ++i) {
    const QListWidgetItem* row = chklstDev->item(i);
    if (row->checkState() != Qt::Checked) continue;
    const auto* item = static_cast<const TCopyItem*>(row->data(kCopyItemRole).value<void*>());
    TAlarmTask* target = rules_->FindTask(item->Host, item->Port, item->Channel);
    // The source's own row may be ticked as well; it is skipped rather than copied onto itself.
    if (target == task_) continue;
    if (target == nullptr) {
      target = rules_->AddTask();
      target->Host = item->Host;
      target->Port = item->Port;
      target->AlarmChannel = static_cast<BYTE>(item->Channel);
    }
    if (!failed) failed = !TAlarmTaskMgr::CopyTask(task_, target);
  }
  Tell(Translate(failed ? "Copy Failure!" : "Copy Success!"), btnCopy);
}

// Saves the whole rule set, not just the device shown, though the log entry names only that
// device. Without a selected device nothing is saved.
void TfrmAlarmSetup::btnSaveClick() {
  if (task_ == nullptr) return;
  StoreRule(currentType_);
  const bool saved = rules_->SaveToFile() != 0;
  // OnSaved runs only after a successful write; the prompt and the log entry follow in both cases.
  if (saved && OnSaved) OnSaved();
  const std::string text = Translate(saved ? "Save Success" : "Save Failure!");
  if (Prompt) Prompt(text, 3);
  else ShowPromptBox(text, 3, 0, 0);
  Log(Format(Translate(saved ? "Set: %s,Channel: %d Alarm Success." : "Set: %s,Channel: %d Alarm Failure."),
             task_->Host, task_->AlarmChannel));
}
