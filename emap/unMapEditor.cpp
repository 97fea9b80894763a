/*
 * Builds the e-map window and carries events between the map page, the binding store and the
 * device list. The constructor makes the store, the tool bar and the hidden camera tree, then the
 * page, and connects the page's callbacks before loading the map. Those callbacks keep the stored
 * bindings in step with nodes added or deleted on the page, and find a node's device by host and
 * port. SaveMap writes the map file only in edit mode, so callers need not test for it. Window
 * messages reload the map or blink its alarms, and closing asks other open map windows to reload.
 */
#include "emap/unMapEditor.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QApplication>
#include <filesystem>

#include "compat/library.h"
#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "compat/strutil.h"
#include "core/DataFile.h"
#include "core/Device.h"
#include "core/InputBox.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/Utilities.h"
#include "core/SkinData.h"
#include "core/UserRole.h"
#include "emap/EMapCore.h"
#include "emap/MapNode.h"
#include "emap/mSkin.h"
#include "emap/unMapCore.h"
#include "libs/pathpick/Pathpick.h"

namespace fs = std::filesystem;

namespace {
QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// The node pictures until the skin gives its own: a small camera drawing per
// entry (entry 6 is the camera of the device tree).
std::vector<QPixmap> DefaultNodePictures() {
  std::vector<QPixmap> pictures;
  const QColor colours[] = {Qt::darkBlue, Qt::darkCyan, Qt::darkGreen, Qt::darkMagenta,
                            Qt::darkYellow, Qt::darkRed, QColor(0, 90, 200), Qt::darkGray};
  // One picture per colour, eight in all; the position in this list is the entry number that
  // LoadPictures uses to replace a drawing with a skin icon.
  for (const QColor& c : colours) {
    QPixmap pix(32, 32);
    pix.fill(Qt::white);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(4, 10, 18, 13, 3, 3);
    p.drawPolygon(QPolygon({QPoint(22, 13), QPoint(29, 9), QPoint(29, 24), QPoint(22, 20)}));
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(11, 16), 3, 3);
    pictures.push_back(pix);
  }
  return pictures;
}

// "map.dat" is the one spelling; a map saved by an older build under another
// case is still found.
std::string ExistingMapFile(const std::string& folder) {
  const fs::path wanted = fs::path(folder) / "map.dat";
  std::error_code ec;
  // The exact spelling wins when both exist, which matters on a file system that tells case apart.
  if (fs::exists(wanted, ec)) return wanted.string();
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (compat::SameText(entry.path().filename().string(), "map.dat")) return entry.path().string();
  // A path comes back even when no map has been saved yet, so a result does not prove that the
  // file exists.
  return wanted.string();
}
}  // namespace

std::string TfrmMapEditor::MapFolder() {
  // The closing slash is needed: SaveMap appends the file name directly.
  return (fs::path(compat::AppPath()) / "data" / "Map").string() + "/";
}

std::string TfrmMapEditor::MapFile() { return ExistingMapFile(MapFolder()); }

TfrmMapEditor::TfrmMapEditor(TDeviceManager* devices, const TRole* role, QWidget* parent)
    : QWidget(parent), devices_(devices), role_(role) {
  setObjectName(QStringLiteral("frmMapEditor"));
  setWindowTitle(Tr("Map Manager"));
  std::error_code ec;
  fs::create_directories(MapFolder(), ec);
  skin_ = std::make_unique<TSkinMenu>();
  skin_->SetActive(true);
  // Must come before the page is connected and loaded, since the callbacks and
  // DeleteUnusedPictures use MapData() without a null test. A second editor gets the store already
  // there.
  CreateMapData(MapFolder());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tbMap = new QToolBar(this);
  tbMap->setObjectName(QStringLiteral("tbMap"));
  tbMap->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  const QString barPicture = QString::fromStdString(SkinPath + "tblong.bmp");
  if (QFile::exists(barPicture))
    tbMap->setStyleSheet(QStringLiteral("QToolBar { border-image: url(%1); }").arg(barPicture));
  layout->addWidget(tbMap);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  tvCamera = new QTreeWidget(this);
  tvCamera->setObjectName(QStringLiteral("tvCamera"));
  tvCamera->setHeaderHidden(true);
  tvCamera->setFixedWidth(200);
  tvCamera->setDragDropMode(QAbstractItemView::DragOnly);
  tvCamera->hide();
  pgcMap = new QTabWidget(this);
  pgcMap->setObjectName(QStringLiteral("pgcMap"));
  tsMap = new QWidget;
  tsMap->setObjectName(QStringLiteral("tsMap"));
  tsMap->setProperty("Tag", 0);
  pgcMap->addTab(tsMap, QString());
  body->addWidget(tvCamera);
  body->addWidget(pgcMap, 1);
  layout->addLayout(body, 1);
  // Has to run before the page is created and LoadPictures is called: both need the finished tool
  // bar, and the page is given ToolButton16.
  BuildActions();

  // page_ is null until Create below and again once the destructor has deleted it, so the handler
  // tests it for each message.
  handle_ = compat::CreateQtSink(this, [this](UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
    if (msg == WM_MAPRELOAD && page_) {
      page_->LoadFromFile(0, MapFile());
      // Captions come after the load, because loading brings back the names stored in the map.
      RefreshNodeCaptions();
      page_->RepaintPicture();
    } else if (msg == WM_MAPBLINK && page_) {
      page_->BlinkAlarmNodes(lParam != 0);
    }
    return 0;
  });

  page_ = TEMapObj::Create(pgcMap, tsMap, Tr("New Map"), tbMap, handle_);
  page_->SetMapId(0);
  page_->SetParentMap(-1);
  page_->NormalTool = ToolButton16;
  page_->SetSelectedTool(ToolButton16);
  page_->CameraTreeMode = true;
  page_->CameraTree = tvCamera;
  // Matches the unticked Editor Mode action; EditorMode keeps the two in step from here on.
  page_->ViewOnly = true;
  page_->SetTextVisible(true);
  page_->PageTable[0] = this;
  LoadPictures();
  skin_->AddItem(page_->PopupMenu());
  ConnectPage();
  page_->LoadFromFile(0, MapFile());
  page_->RepaintPicture();
  DeleteUnusedPictures();

  auto items = page_->PopupMenu()->actions();
  // The texts go by position, so the page's popup menu must have at least three actions, in the
  // order properties, delete one, delete all.
  items[0]->setText(Tr("Properties"));
  items[1]->setText(Tr("Delete") + " " + Tr("Current"));
  items[2]->setText(Tr("Delete") + " " + Tr("All"));

  // Editing needs right group 6 bit 1 unless the user is a super administrator.
  const bool mayEdit = role_ && (role_->IsSuperUser() || role_->HasRight(6, 1));
  // Without a role the editing actions are hidden too. Reloading, the tree switch and clearing
  // alarms stay open to everyone.
  for (QAction* a : {actMapFile, actSaveMap, actChangeMapName, actEditorMode}) a->setVisible(mayEdit);
  modified_ = false;
}

TfrmMapEditor::~TfrmMapEditor() {
  // The page holds pointers to the camera tree and to this window, and its callbacks use members
  // here, so it is deleted while all of them still exist.
  delete page_;
  page_ = nullptr;
}

void TfrmMapEditor::BuildActions() {
  // The caption serves as the translation key for both text and tool tip; the object name is not
  // translated.
  auto add = [this](const char* name, const char* caption, bool checkable = false) {
    QAction* a = tbMap->addAction(Tr(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(Tr(caption));
    a->setCheckable(checkable);
    return a;
  };
  // The order of these calls fixes each action's icon number in LoadPictures, so a new action in
  // the middle shifts the icons of those after it.
  actNewMap = add("actNewMap", "New Map");
  actDelMap = add("actDelMap", "Delete Map");
  actNewMap->setVisible(false);
  actDelMap->setVisible(false);
  actMapFile = add("actMapFile", "Set Map File");
  actSaveMap = add("actSaveMap", "Save Map");
  actRefresh = add("actRefresh", "Reload Map");
  actChangeMapName = add("actChangeMapName", "Set Map Name");
  btnSplit = tbMap->addSeparator();
  actEditorMode = add("actEditorMode", "Editor Mode", true);
  actHideTree = add("actHideTree", "Hide Tree", true);
  actHideTree->setChecked(true);
  actClearAlarm = add("actClearAlarm", "Clear Alarm");
  btnClose = add("btnClose", "Close");
  btnClose->setVisible(false);
  // The node palette, hidden: the pages place nodes from it only outside
  // camera-tree mode, which no host uses.
  ToolButton16 = new QToolButton(tbMap);
  ToolButton16->setObjectName(QStringLiteral("ToolButton16"));
  ToolButton16->setText(QStringLiteral("正常"));
  ToolButton16->setCheckable(true);
  ToolButton16->setAutoExclusive(true);
  ToolButton16->hide();
  // triggered comes from the user's click, not from setChecked, so code that only changes a tick
  // runs no handler.
  connect(actMapFile, &QAction::triggered, this, [this] { SetMapFile(); });
  connect(actSaveMap, &QAction::triggered, this, [this] { SaveMap(); });
  connect(actRefresh, &QAction::triggered, this, [this] { ReloadMap(); });
  connect(actChangeMapName, &QAction::triggered, this, [this] { SetMapName(); });
  connect(actEditorMode, &QAction::triggered, this, [this] { EditorMode(); });
  connect(actHideTree, &QAction::triggered, this, [this] { HideTree(); });
  connect(actClearAlarm, &QAction::triggered, this, [this] {
    if (page_) page_->ClearAlarms();
  });
  connect(btnClose, &QAction::triggered, this, [this] { close(); });
}

void TfrmMapEditor::LoadPictures() {
  // Starts from the drawings, so a skin that lacks an icon leaves that entry's drawing in place.
  // The icons run from 500.ico to 507.ico.
  page_->NodeImages = DefaultNodePictures();
  for (size_t i = 0; i < page_->NodeImages.size(); ++i) {
    const QString ico = QString::fromStdString(SkinPath + "ico/" + std::to_string(500 + i) + ".ico");
    QPixmap pix(ico);
    if (!pix.isNull()) page_->NodeImages[i] = pix;
  }
  const auto actions = tbMap->actions();
  // Hidden actions and the separator count as well: actNewMap takes 5000.ico, actMapFile 5002.ico,
  // the separator's place is 5006 and actEditorMode takes 5007.ico.
  for (int j = 0; j < actions.size(); ++j) {
    QPixmap pix(QString::fromStdString(SkinPath + "ico/" + std::to_string(5000 + j) + ".ico"));
    if (!pix.isNull()) actions[j]->setIcon(QIcon(pix));
  }
}

void TfrmMapEditor::ConnectPage() {
  // Stores the camera binding before the node is placed, and answers true only when that worked;
  // each refusal returns false.
  page_->OnNodeAdding = [this](TEMapObj* page, int mapId, QTreeWidgetItem* treeNode, int newNodeId) {
    // The camera tree was built when the editor showed; another window (the
    // On line search) may have deleted a device since: it is found by its ID.
    QTreeWidgetItem* deviceNode = treeNode ? treeNode->parent() : nullptr;
    const std::string id = TreeNodeID(deviceNode);
    auto* device = devices_ != nullptr ? dynamic_cast<TNetDVR*>(devices_->FindObject(id)) : nullptr;
    if (!device) {
      if (!id.empty()) {
        ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {deviceNode->text(0).toStdString()}),
                      this, 5000);
        // Shown anew once the drop is done with its node.
        QTimer::singleShot(0, this, [this] {
          if (devices_) devices_->BuildTree(tvCamera, true);
        });
      }
      return false;
    }
    TMapNode node;
    node.NodeId = newNodeId;
    node.MapId = mapId;
    node.NodeType = 1;
    // The channel is the item's place below its device, so the tree must list channels in order:
    // the third child is stored as 2 and shown to the user as channel 3.
    node.NodeValue = treeNode->parent()->indexOfChild(treeNode);
    node.Site = device->Host;
    node.Port = device->Port;
    // The same camera may stand only once on a map; a second drop is refused without a message.
    if (MapData()->NodeExists(node)) {
      modified_ = false;
      SaveMap();
      return false;
    }
    std::string keptAs;
    if (!MapData()->WriteNode(node, &keptAs)) {
      // The binding is what the node is for: without it no node.
      ShowBalloonOn(FillIn(Translate("%s cannot be written: the camera is not placed."), {MapData()->FilePath()}),
                    this, 5000);
      return false;
    }
    if (!keptAs.empty()) ShowBalloonOn(KeptAsideNotice(MapData()->FilePath(), keptAs), this, 5000);
    (void)page;
    modified_ = true;
    SaveMap();
    return true;
  };
  page_->OnNodeAdded = [this](TEMapObj*, int, int) { SaveMap(); };
  page_->OnNodeDeleted = [this](int mapIndex, int nodeId) {
    // A node id of -1 stands for the whole map: all bindings with that map index go.
    if (nodeId == -1) MapData()->DeleteMap(mapIndex);
    else MapData()->DeleteNode(nodeId);
    // The delete calls return false both for a missing binding and for an unreadable file. Asking
    // for the fault tells them apart, so only the second is reported.
    if (const std::string fault = MapData()->Fault(); !fault.empty())
      ShowBalloonOn(UnreadableFileNotice(MapData()->FilePath(), fault, Translate("its binding is not removed")), this, 5000);
    modified_ = true;
    SaveMap();
  };
  page_->OnNodeProperties = [this](int, int nodeId) {
    TMapNode node;
    // A node without a stored binding, or below without a matching device, shows nothing.
    if (!MapData()->ReadNode(nodeId, node)) return;
    TNetDVR* device = FindDevice(node.Site, node.Port);
    if (!device) return;
    ShowBalloonOn(FillIn(Translate("Name: %s, Host: %s, Port: %d, Channel: %d"),
                         {device->DeviceName, device->Host, std::to_string(device->Port),
                          std::to_string(node.NodeValue + 1)}),
                  this, 3000);
  };
  page_->OnNodeDblClick = [this](int, int nodeId) {
    TMapNode node;
    if (!MapData()->ReadNode(nodeId, node)) return;
    std::string host = node.Site;
    int channel = node.NodeValue;
    // A node that is not a camera opens its alarm camera instead, and needs both an alarm host and
    // a channel for that. The node's own port is used in either case.
    if (node.NodeType != 1) {
      if (node.AlarmHost.empty() || node.AlarmCam == -1) return;
      host = node.AlarmHost;
      channel = node.AlarmCam;
    }
    TNetDVR* device = FindDevice(host, node.Port);
    // The channel can be checked only against a known device. Without one the call still goes on,
    // and OpenVideo gets nullptr and must handle it.
    if (device && !ChannelInRange(node, *device, channel)) return;
    if (OpenVideo) OpenVideo(device, channel);
  };
  page_->OnConfirmDeleteAll = [] { return ShowConfirmBox(Translate("Sure to Delete?"), 5, 2, 0) == IDYES; };
}

TNetDVR* TfrmMapEditor::FindDevice(const std::string& host, int port) const {
  return devices_ ? devices_->FindDevice(host, port) : nullptr;
}

void TfrmMapEditor::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Built anew at each show, so devices added or removed while the window was hidden are picked
  // up.
  if (devices_) devices_->BuildTree(tvCamera, true);
  RefreshNodeCaptions();
  if (tvCamera->topLevelItemCount() > 0) {
    tvCamera->setCurrentItem(tvCamera->topLevelItem(0));
    tvCamera->scrollToItem(tvCamera->topLevelItem(0));
  }
}

void TfrmMapEditor::RefreshNodeCaptions() {
  if (!page_) return;
  // Told where the map is shown; the nodes keep the names the map gives them.
  if (const std::string fault = MapData()->Fault(); !fault.empty()) {
    ShowBalloonOn(UnreadableFileNotice(MapData()->FilePath(), fault, Translate("the nodes show the map's own names")), this, 5000);
    return;
  }
  for (const auto& info : page_->Nodes()) {
    // The page's list may hold other controls than camera nodes; the cast gives null for those and
    // they are skipped.
    auto* node = qobject_cast<TEMapNode*>(info.Control);
    if (!node) continue;
    TMapNode record;
    if (!MapData()->ReadNode(info.NodeId, record)) continue;
    TNetDVR* device = FindDevice(record.Site, record.Port);
    // A node whose device or channel is not found keeps the caption from the map file.
    if (!device || !ChannelInRange(record, *device, record.NodeValue)) continue;
    node->SetCaption(QString::fromStdString(ShownText(device->GetChannelName(record.NodeValue))));
    node->SetTextVisible(true);
  }
}

void TfrmMapEditor::DeleteUnusedPictures() {
  // Only a map that loaded says which picture is in use: without one nothing
  // is deleted, so a damaged map file never costs its background picture.
  // Only the store's own copies go, and never one the map names in any case.
  if (!page_ || !page_->Loaded()) return;
  const std::string keep = fs::path(page_->PictureFile().toStdString()).filename().string();
  // Pictures() returns a copy, so ForgetPicture can rewrite the list during the loop.
  for (const std::string& name : MapData()->Pictures()) {
    if (compat::SameText(name, keep)) continue;
    std::error_code ec;
    fs::remove(fs::path(MapFolder()) / name, ec);
    // A file already gone is no error for fs::remove, so its name is dropped as well. One that
    // could not be deleted stays listed and is tried again when the next editor opens.
    if (!ec) MapData()->ForgetPicture(name);
  }
}

bool TfrmMapEditor::ChannelInRange(const TMapNode& node, const TNetDVR& device, int channel) const {
  // Channels count from 0: a device with 4 channels accepts 0 to 3.
  if (channel >= 0 && channel < device.ChannelCount) return true;
  DebugLog(MapData()->FilePath() + ": node " + std::to_string(node.NodeId) + " channel " + std::to_string(channel) +
           " out of range, skipped");
  return false;
}

// The action's tick is the one record of edit mode; the page's ViewOnly is set from it.
bool TfrmMapEditor::EditMode() const { return actEditorMode->isChecked(); }

void TfrmMapEditor::SetMapFile() {
  if (!EditMode()) {
    ShowBalloonOn(Translate("Please operate in edit mode"), this, 3000);
    return;
  }
  compat::HMODULE library = compat::LoadLibrary("Pathpick.dll");
  if (!library) {
    ShowBalloonOn(Translate("File Pathpick.dll not exsit!"), this, 3000);
    return;
  }
  // decltype takes the function's type from the header, so the cast follows its declaration. A
  // library without this export gives null, and the next call is then skipped.
  auto pick = reinterpret_cast<decltype(&SelectPathFileEx)>(compat::GetProcAddress(library, "SelectPathFileEx"));
  char path[260] = {};
  const std::string filter = Translate("All support pictures(*.bmp;*.jpg)|*.bmp;*.jpg");
  const BOOL ok = pick && pick(handle_, filter.c_str(), nullptr, 1, path, LanguageIndex == 2 ? 0 : 1);
  // Freed before the early return so no path leaves it loaded; the chosen path lies in the local
  // buffer and outlives it.
  compat::FreeLibrary(library);
  if (!ok) return;
  // Only a picture the page could read is saved.
  if (page_->SetMapPicture(0, path)) SaveMap();
  else ShowBalloonOn(FillIn(Translate("The picture %s cannot be read: the map keeps its picture."), {path}), this, 5000);
}

void TfrmMapEditor::SaveMap() {
  if (!EditMode()) return;
  // Taken before the save, because saving may itself change the picture's path.
  const QString before = page_->PictureFile();
  // Writes the one spelling even if the map was loaded under another case; ExistingMapFile then
  // prefers this file at the next load.
  if (page_->SaveToFile(0, MapFolder() + "map.dat")) {
    // A picture from elsewhere is copied beside the map: a copy of the store's.
    if (page_->PictureFile() != before)
      MapData()->NotePicture(fs::path(page_->PictureFile().toStdString()).filename().string());
    if (!page_->KeptAs().empty())
      ShowBalloonOn(FillIn(Translate("The map file that did not load is kept as %s."), {page_->KeptAs()}), this, 5000);
  } else if (!page_->SaveFault().empty()) {
    ShowBalloonOn(FillIn(Translate("%s: the map is not saved."), {page_->SaveFault()}), this, 5000);
  }
  modified_ = false;
}

void TfrmMapEditor::ReloadMap() {
  // No reload while a node is alarming, also when switching to edit mode asks for it. The
  // WM_MAPRELOAD message does not make this test.
  if (page_->Alarming()) return;
  page_->LoadFromFile(0, MapFile());
  RefreshNodeCaptions();
  modified_ = false;
}

void TfrmMapEditor::EditorMode() {
  page_->ViewOnly = !EditMode();
  // Editing starts from the saved file, since another window may have written it in the meantime.
  // Leaving edit mode neither reloads the map nor hides the tree.
  if (EditMode()) {
    ReloadMap();
    // isHidden looks at the tree's own hide state, whereas isVisible would also be false while the
    // window itself is not shown.
    if (tvCamera->isHidden()) {
      tvCamera->show();
      actHideTree->setChecked(false);
    }
  }
}

void TfrmMapEditor::SetMapName() {
  std::string name = page_->MapName().toStdString();
  // A cancelled box leaves the name as it was.
  if (!ShowInputBox(name, Translate("New Map Name:"), name)) return;
  page_->SetMapName(QString::fromStdString(name));
  SaveMap();
}

void TfrmMapEditor::HideTree() { tvCamera->setVisible(!actHideTree->isChecked()); }

void TfrmMapEditor::HideEditActions() {
  // Clear Alarm is not in this list, so a window without editing can still end an alarm.
  for (QAction* a : {actMapFile, actSaveMap, actRefresh, actChangeMapName, actEditorMode, actHideTree, btnSplit})
    a->setVisible(false);
}

void TfrmMapEditor::ShowCameraAlarm(const std::string& host, int, int channel) {
  // Looks for a camera node (type 1). The port is ignored because FindNode does not compare it,
  // and if several nodes show this camera only the one in the last section is marked.
  const int nodeId = MapData()->FindNode(host, 1, channel);
  if (nodeId >= 0 && page_) page_->SetNodeAlarm(nodeId, 3);
}

void TfrmMapEditor::closeEvent(QCloseEvent* e) {
  modified_ = false;
  e->accept();
  // The main window's viewer reloads the map edited here.
  const QString title = Tr("Map Manager");
  // Other editors are found by class and window title, so the title must stay the one the
  // constructor sets. An editor embedded in another window is not top-level and gets no message.
  // Posting lets this close finish before the viewer reloads.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* viewer = qobject_cast<TfrmMapEditor*>(w); viewer && viewer != this && viewer->windowTitle() == title)
      PostMessage(viewer->Handle(), WM_MAPRELOAD, 0, 0);
}
