/*
 * Builds the setup hub: a navigation list whose rows trigger actions, and a page area where pages
 * are created on first use and then reused. The creator fills the public pointers and calls
 * FormCreate to work out the user's rights; the first show event then opens the first allowed page
 * through FormShow. An Execute method makes its page if needed, registers it with AddPage and
 * brings it forward with ShowPage. Saves come back through callbacks, which the hub turns into
 * window messages for MainHandle. ShowRecordManager runs the same hub inside a modal dialog, cut
 * down to one link.
 */
#include "setup/unAllSetup.h"

#include "emap/unMapEditor.h"

#include <QAction>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "compat/messages.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/LogCore.h"
#include "core/UserRole.h"
#include "setup/unAlarmSetup.h"
#include "setup/unDeviceSetup.h"
#include "setup/unLocalCfg.h"
#include "setup/unRecordsSetup.h"
#include "setup/unUserManager.h"

namespace {

// Not owned: FormCreate sets it for a hub that is not modal, and that hub's destructor clears it.
TfrmAllSetup* currentHub = nullptr;

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

struct TLinkInfo {
  const char* Caption;      // item caption
  const char* ActionText;   // the action's own caption
  int RightBit;             // (1, bit); 0: no right asked
};

// The order must match enum Link: the index also selects the action, its handler and the row of
// lvItems. RightBit is asked only up to lnkAlarm, so the zeros of the last two entries never reach
// HasRight.
constexpr TLinkInfo kLinks[TfrmAllSetup::LinkCount] = {
    {"Param Setup", "参数设置", 1},     {"Device Manager", "设备管理", 2}, {"User Manager", "用户管理", 3},
    {"Record Manager", "存储设置", 4},  {"Alarm Manager", "报警设置", 5},  {"Map Manager", "电子地图", 0},
    {"", "桥梁诱导", 0},
};

}  // namespace

TfrmAllSetup* TfrmAllSetup::Current() { return currentHub; }

TfrmAllSetup::TfrmAllSetup(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  pnPage = new QWidget(this);
  pnPage->setAutoFillBackground(true);
  // Every page lies in the same cell: the one in front is seen.
  auto* pages = new QGridLayout(pnPage);
  pages->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pnPage, 1);

  MainBar = new QWidget(this);
  MainBar->setFixedWidth(188);
  auto* bar = new QVBoxLayout(MainBar);
  bar->setContentsMargins(2, 2, 2, 2);
  lbGroup = new QLabel(MainBar);
  lbGroup->setText(QStringLiteral("Setup Item"));
  lbGroup->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px;"));
  lvItems = new QListWidget(MainBar);
  lvItems->setIconSize(QSize(16, 16));
  lvItems->setSelectionMode(QAbstractItemView::SingleSelection);
  bar->addWidget(lbGroup);
  bar->addWidget(lvItems, 1);
  outer->addWidget(MainBar);

  QAction** targets[LinkCount] = {&actParamSetup, &actDeviceManager, &actUserManager, &actRecordManager,
                                &actAlarmSetup, &actMap,           &actBridge};
  void (TfrmAllSetup::*handlers[LinkCount])() = {
      &TfrmAllSetup::actParamSetupExecute,   &TfrmAllSetup::actDeviceManagerExecute,
      &TfrmAllSetup::actUserManagerExecute,  &TfrmAllSetup::actRecordManagerExecute,
      &TfrmAllSetup::actAlarmSetupExecute,   &TfrmAllSetup::actMapExecute,
      &TfrmAllSetup::actBridgeExecute};
  for (int i = 0; i < LinkCount; ++i) {
    auto* a = new QAction(QString::fromUtf8(kLinks[i].ActionText), this);
    *targets[i] = a;
    actions_[i] = a;
    // h is copied into the lambda because the handlers array ends with the constructor.
    connect(a, &QAction::triggered, this, [this, h = handlers[i]] { (this->*h)(); });
    connect(a, &QAction::changed, this, [this] { SyncLinks(); });
    auto* item = new QListWidgetItem(QString::fromUtf8(kLinks[i].Caption), lvItems);
    item->setData(Qt::UserRole, i);
  }
  // A click on a link runs its action while the action is enabled.
  connect(lvItems, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    QAction* a = actions_[item->data(Qt::UserRole).toInt()];
    if (a->isEnabled() && a->isVisible()) a->trigger();
  });
  SyncLinks();
}

TfrmAllSetup::~TfrmAllSetup() {
  if (currentHub == this) currentHub = nullptr;
  // Pages go with the hub as its children; the pointers are dropped first
  // so that nothing reaches a page being freed.
  Pages.clear();
  // Deleting here, before ~QWidget, keeps the hub's members alive while the pages go: the
  // callbacks some of them hold capture this. UserManager has to be named because it is never in
  // Pages. A page not yet made is nullptr, which delete ignores, and MapEditor is left to its
  // parent pnPage.
  for (QWidget* page : {static_cast<QWidget*>(LocalCfg), static_cast<QWidget*>(DeviceSetup),
                        static_cast<QWidget*>(UserManager), static_cast<QWidget*>(RecordManager),
                        static_cast<QWidget*>(AlarmSetup)})
    delete page;
}

void TfrmAllSetup::SyncLinks() {
  for (int i = 0; i < LinkCount; ++i) {
    QListWidgetItem* item = lvItems->item(i);
    if (item == nullptr) continue;
    item->setHidden(!actions_[i]->isVisible());
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (actions_[i]->isEnabled()) flags |= Qt::ItemIsEnabled;
    item->setFlags(flags);
  }
}

// Needs User set beforehand. A null user or role allows nothing, a super user gets every link up
// to lnkAlarm, and anyone else needs the link's right bit: a role with only bit 4 gets just the
// record page. allowed_ keeps the answer separately, because hiding actDeviceManager below makes
// its isEnabled() false whatever the rights.
void TfrmAllSetup::FormCreate() {
  Changed = false;
  LanguageAtCreate = LanguageIndex.load();
  if (!modal_) currentHub = this;
  TRole* role = User != nullptr ? User->Role : nullptr;
  const bool super = role != nullptr && role->IsSuperUser();
  for (int i = 0; i <= lnkAlarm; ++i) {
    allowed_[i] = super || (role != nullptr && role->HasRight(1, kLinks[i].RightBit));
    actions_[i]->setEnabled(allowed_[i]);
  }
  actMap->setVisible(false);
  actDeviceManager->setVisible(false);
  actBridge->setVisible(false);
  TranslateNavBar();
}

// Starts from the fixed captions in kLinks, not from the texts shown, so it can run again after a
// change of language.
void TfrmAllSetup::TranslateNavBar() {
  lbGroup->setText(Tr("Setup Item"));
  for (int i = 0; i < LinkCount; ++i)
    if (QListWidgetItem* item = lvItems->item(i)) item->setText(Tr(kLinks[i].Caption));
}

void TfrmAllSetup::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

// Tries the links in order and stops at the first allowed one; with none allowed it opens no page.
// A role with bits 2 and 4 gets the device page, as i = 1 comes before i = 3.
void TfrmAllSetup::FormShow() {
  pnPage->setPalette(palette());
  // The device page opens here even though its link is hidden.
  void (TfrmAllSetup::*commands[])() = {&TfrmAllSetup::actParamSetupExecute, &TfrmAllSetup::actDeviceManagerExecute,
                                        &TfrmAllSetup::actUserManagerExecute, &TfrmAllSetup::actRecordManagerExecute,
                                        &TfrmAllSetup::actAlarmSetupExecute};
  for (int i = 0; i <= lnkAlarm; ++i) {
    if (!allowed_[i]) continue;
    lvItems->setCurrentRow(i);
    (this->*commands[i])();
    return;
  }
}

// raise() moves a widget to the end of its parent's child list, so the last match is on top. The
// layout is in that list too and fails the cast; isVisibleTo keeps the answer right while the hub
// itself is hidden.
QWidget* TfrmAllSetup::FrontPage() const {
  // The last visible child in stacking order is the one in front.
  QWidget* front = nullptr;
  for (QObject* o : pnPage->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w != nullptr && w->isVisibleTo(pnPage)) front = w;
  }
  return front;
}

void TfrmAllSetup::AddPage(QWidget* page, bool listed) {
  page->setFont(font());
  page->setPalette(palette());
  page->setAutoFillBackground(true);
  static_cast<QGridLayout*>(pnPage->layout())->addWidget(page, 0, 0);
  if (listed) Pages.push_back(page);
}

// Pages share one grid cell and opening one does not always hide the others, so without raise() an
// earlier page could stay in front.
void TfrmAllSetup::ShowPage(QWidget* page) {
  page->show();
  page->raise();
}

void TfrmAllSetup::CloseOtherPages(QWidget* page) {
  for (QWidget* p : Pages)
    if (p != page) p->close();
}

void TfrmAllSetup::actParamSetupExecute() {
  if (LocalCfg == nullptr) {
    LocalCfg = new TfrmLocalCfg(pnPage);
    LocalCfg->OnSaved = [this](TfrmLocalCfg* page) { OnLocalCfgSaved(page); };
    LocalCfg->OperationLog = OperationLog;
    LocalCfg->User = User;
    LocalCfg->RecordCore = RecordCore;
    AddPage(LocalCfg, true);
  }
  ShowPage(LocalCfg);
}

void TfrmAllSetup::actDeviceManagerExecute() {
  if (DeviceSetup == nullptr) {
    DeviceSetup = new TfrmDeviceSetup(this, pnPage);
    DeviceSetup->MainHandle = MainHandle;
    DeviceSetup->MainTree = MainTree;
    // Reads the hub's DeviceChanged at each call, so that callback may be set after the page is
    // made; without one the answer is 0.
    DeviceSetup->DeviceChanged = [this](QObject* sender, TNetDVR* record, int kind) {
      return DeviceChanged ? DeviceChanged(sender, record, kind) : 0;
    };
    DeviceSetup->FormCreate();
    AddPage(DeviceSetup, true);
  }
  ShowPage(DeviceSetup);
}

void TfrmAllSetup::actUserManagerExecute() {
  if (UserManager == nullptr) {
    UserManager = new TfrmUserManager(RoleMgr, UserMgr, pnPage);
    UserManager->OperationLog = OperationLog;
    UserManager->btn1->hide();
    UserManager->btnClose->hide();
    AddPage(UserManager, false);
  }
  // Done on every opening, since the page is kept and User may have changed since it was made.
  UserManager->SetCurrentUser(User);
  ShowPage(UserManager);
}

void TfrmAllSetup::actRecordManagerExecute() {
  if (RecordManager == nullptr) {
    RecordManager = new TfrmRecordManager(this, pnPage);
    AddPage(RecordManager, true);
  }
  CloseOtherPages(RecordManager);
  ShowPage(RecordManager);
}

void TfrmAllSetup::actAlarmSetupExecute() {
  if (AlarmSetup == nullptr) {
    AlarmSetup = new TfrmAlarmSetup(this, pnPage);
    AlarmSetup->OnSaved = [this] { OnAlarmSetupSaved(); };
    AlarmSetup->OperationLog = OperationLog;
    AddPage(AlarmSetup, true);
  }
  CloseOtherPages(AlarmSetup);
  ShowPage(AlarmSetup);
}

void TfrmAllSetup::actMapExecute() {
  if (MapEditor == nullptr) {
    MapEditor = new TfrmMapEditor(DeviceMgr, User ? User->Role : nullptr, pnPage);
    MapEditor->setWindowFlags(Qt::Widget);
    MapEditor->setWindowTitle(QStringLiteral("EMap Editor"));
    AddPage(MapEditor, true);
  }
  CloseOtherPages(MapEditor);
  ShowPage(MapEditor);
}

// Compares with the last saved language. With LanguageAtCreate 0, saving index 0 sends
// WM_SETUPCHANGED; saving 1 stores 1 and asks for a new log-in, and a second save with 1 is an
// ordinary change again.
void TfrmAllSetup::OnLocalCfgSaved(TfrmLocalCfg* page) {
  if (page == nullptr) return;
  if (page->LanguageIndex == LanguageAtCreate) {
    SendMessage(MainHandle, WM_SETUPCHANGED, 100, 0);
  } else {
    LanguageAtCreate = page->LanguageIndex;
    // Posted, not sent, so this save handler returns before the main window acts on it.
    PostMessage(MainHandle, WM_RELOGIN, 0, 0);
  }
}

void TfrmAllSetup::OnAlarmSetupSaved() { SendMessage(MainHandle, WM_SETUPCHANGED, 101, 0); }

// Writes nothing without both a log and a user. subType must fit a byte: 260 would be passed on as
// 4.
void TfrmAllSetup::WriteOperation(const std::string& text, int subType) {
  if (OperationLog != nullptr && User != nullptr)
    OperationLog->AddOperationLog(static_cast<std::uint8_t>(subType), text, User->NAME, 2);
}

int TfrmAllSetup::ShowRecordManager(QWidget* owner, TDeviceManager* devices, TUser* user) {
  QDialog dialog(owner);
  dialog.setWindowTitle(Tr("Record Manager"));
  dialog.setSizeGripEnabled(true);
  dialog.resize(680, 960);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  // The dialog owns the hub from here, so the early return below frees both.
  auto* hub = new TfrmAllSetup(&dialog);
  // Must come before FormCreate, which would otherwise register this short-lived hub as Current().
  hub->modal_ = true;
  hub->DeviceMgr = devices;
  hub->User = user;
  hub->FormCreate();
  // The user's rights decide here as in the main window's hub.
  if (!hub->allowed_[lnkRecord]) {
    if (owner != nullptr) ShowBalloonOn(Translate("Permission is not enough or level is too low!"), owner, 5000);
    return QDialog::Rejected;
  }
  // Narrows the rights to the record link, so at the first show event FormShow finds i = 3 as the
  // only allowed entry and opens that page.
  for (int link = 0; link <= lnkAlarm; ++link) {
    hub->allowed_[link] = link == lnkRecord;
    hub->actions_[link]->setEnabled(hub->allowed_[link]);
  }
  hub->lvItems->setCurrentRow(lnkRecord);
  hub->MainBar->hide();
  layout->addWidget(hub);
  if (owner != nullptr) dialog.move(owner->geometry().center() - dialog.rect().center());
  return RunModal(dialog);
}

int TfrmAllSetup::RunModal(QDialog& dialog) { return ExecModal ? ExecModal(dialog) : dialog.exec(); }

int TfrmAllSetup::ConfirmBox(const std::string& text, int seconds, int defaultButton) {
  return Confirm ? Confirm(text, seconds, defaultButton) : ShowConfirmBox(text, seconds, defaultButton, 0);
}
