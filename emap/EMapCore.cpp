/*
 * Runs one map page of a tab control: a picture in a scroll area with icon nodes and text labels
 * on it, kept in an XML file. A node lives twice, as a TSiteInfo record in nodes_ and as the
 * widget its Control points to; InfoOf leads from the widget back to the record. Mouse input
 * reaches labels and the picture through eventFilter and TEMapNode through the callbacks set in
 * Wire, and both paths share SelectNode, Drop and the menu. Loading frees the nodes and rebuilds
 * the view before new nodes are added. A separate thread only posts blink messages to the owner
 * window.
 */
#include "emap/EMapCore.h"

#include <QAction>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "compat/messages.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DataFile.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/Utilities.h"
#include "core/chinese.h"
#include "emap/MapNode.h"
#include "emap/emap_Input.h"
#include "emap/emmcAreaSetup.h"

namespace fs = std::filesystem;

// The position in this array is the menu tag: MenuClick switches on it and OnMenuAboutToShow hides
// entries by it, so a caption inserted or moved here needs both changed. "-" becomes a separator
// and takes up a number too.
const std::array<const char*, 8> kMapMenuCaptions = {
    "对象属性", "删除当前对象", "删除所有对象", "-", "修改地图名称", "-", "返回上级地图", "返回首图"};

namespace {
// The page's own texts: translated, then in Traditional characters where the
// system asks for them.
std::string MapText(const char* text) { return ConvertText(Translate(text)); }
QString Conv(const char* text) { return QString::fromStdString(MapText(text)); }

// Values read from a map file are kept inside what the page can show.
int InRange(int value, int low, int high, int fallback) { return value < low || value > high ? fallback : value; }

// The picture at path, or a null one and why it cannot be shown (missing, no
// picture, larger than a picture may be).
QPixmap ReadPicture(const std::string& path, std::string& fault) {
  // QImageReader is used because it can tell why a read failed. fault is emptied on success, so a
  // text from an earlier attempt does not stay behind.
  QImageReader reader(QString::fromStdString(path));
  const QImage image = reader.read();
  fault = image.isNull() ? reader.errorString().toStdString() : std::string();
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
}  // namespace

// ---- blink thread ----------------------------------------------------------

namespace emap {

// The thread is started in the body, once the other members are constructed, because Run uses the
// lock, the condition variable and the stop flag straight away.
TAlarmThread::TAlarmThread(HWND owner, int mapId) : owner_(owner), mapId_(mapId) {
  thread_ = std::thread([this] { Run(); });
}

TAlarmThread::~TAlarmThread() { Stop(); }

// May be called again, as ~TEMapObj stops the thread and the destructor here does so once more:
// the second call finds nothing to join. The blink thread must not call it itself, since it would
// wait for its own end.
void TAlarmThread::Stop() {
  {
    // The flag changes under the lock, so Wait cannot test it, find it false and then sleep
    // through the notification.
    std::lock_guard<std::mutex> lk(lock_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// True when the full time passed, false once a stop is requested. wait_for returns the value of
// the predicate, hence the negation; a Stop during the long pause ends it at once instead of after
// a second.
bool TAlarmThread::Wait(int ms) {
  std::unique_lock<std::mutex> lk(lock_);
  return !cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stop_; });
}

// One cycle takes 1200 ms: lParam 0 holds for 200 ms, then 1 for 1000 ms. wParam is the map id
// less one, so map 3 posts 2. The thread touches no widget itself.
void TAlarmThread::Run() {
  for (;;) {
    PostMessage(owner_, WM_MAPBLINK, static_cast<WPARAM>(mapId_ - 1), 0);
    if (!Wait(200)) return;
    PostMessage(owner_, WM_MAPBLINK, static_cast<WPARAM>(mapId_ - 1), 1);
    if (!Wait(1000)) return;
  }
}

}  // namespace emap

// ---- page ------------------------------------------------------------------

TEMapObj* TEMapObj::Create(QTabWidget* tabs, QWidget* sheet, const QString& mapName, QToolBar* toolbar,
                           HWND owner) {
  // The constructor uses the sheet at once in BuildView, so a null one has to be turned away
  // before it runs.
  if (!sheet) {
    ShowPromptBox(MapText("创建对象时失败！"), 0, 0, 0);
    return nullptr;
  }
  return new TEMapObj(tabs, sheet, mapName, toolbar, owner);
}

TEMapObj::TEMapObj(QTabWidget* tabs, QWidget* sheet, const QString& mapName, QToolBar* toolbar, HWND owner)
    : tabs_(tabs), sheet_(sheet), toolbar_(toolbar), owner_(owner) {
  BuildView(mapName);
  menu_ = new QMenu(sheet_);
  for (int i = 0; i < static_cast<int>(kMapMenuCaptions.size()); ++i) {
    // Separators are added as actions as well, which keeps the index in menu_->actions() equal to
    // the index in kMapMenuCaptions.
    QAction* item = std::string(kMapMenuCaptions[i]) == "-" ? menu_->addSeparator()
                                                            : menu_->addAction(QString::fromStdString(Translate(kMapMenuCaptions[i])));
    item->setObjectName(QStringLiteral("NM_%1").arg(i));
    item->setData(i);
    if (i == 7) item->setVisible(false);
    connect(item, &QAction::triggered, this, [this, i] { MenuClick(i); });
  }
  menu_->setDefaultAction(menu_->actions().value(0));
  ConvertPopupMenu(menu_);
  connect(menu_, &QMenu::aboutToShow, this, &TEMapObj::OnMenuAboutToShow);
  blink_ = std::make_unique<emap::TAlarmThread>(owner_, mapId_);
}

// The order matters. The thread ends first, so nothing more is posted for a page that is going
// away. The nodes go before scroll_, because they are children of the picture it owns: freed after
// it, they would be deleted twice, and FreeNodes still needs frame_.
TEMapObj::~TEMapObj() {
  if (blink_) blink_->Stop();
  FreeNodes();
  delete menu_;
  if (scroll_) delete scroll_;
}

// Builds the page's widgets anew, reading the picture from pictureFile_, which must be set before.
// The nodes must have been freed by then, as they are children of the old picture and die with it.
void TEMapObj::BuildView(const QString& mapName) {
  if (scroll_) {
    // The old scroll area lives on until the event loop frees it, so it is hidden meanwhile. Its
    // picture still has the event filter, but no longer equals picture_ and is ignored there.
    scroll_->deleteLater();
    scroll_->hide();
  }
  mapName_ = mapName;
  UpdateTabCaption();
  scroll_ = new QScrollArea(sheet_);
  scroll_->setObjectName(QStringLiteral("MapScrollBox"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
  scroll_->setWidgetResizable(false);
  scroll_->setGeometry(sheet_->rect());
  picture_ = new QLabel;
  picture_->setObjectName(QStringLiteral("MapPicture"));
  picture_->setAcceptDrops(true);
  picture_->setMouseTracking(false);
  picture_->installEventFilter(this);
  // The scroll area takes ownership of the picture here, which is why the label was created
  // without a parent and is not deleted separately.
  scroll_->setWidget(picture_);
  scroll_->viewport()->installEventFilter(this);
  // Repeated at each rebuild without harm: Qt keeps a filter object once per watched object, so a
  // resize is still handled once.
  sheet_->installEventFilter(this);
  frame_ = new QFrame(picture_);
  frame_->setStyleSheet(QStringLiteral("border: 1px dotted red; background: transparent;"));
  // The frame is raised above the selected node; without this attribute it would catch the clicks
  // and drags meant for that node.
  frame_->setAttribute(Qt::WA_TransparentForMouseEvents);
  frame_->hide();
  // A child of the scroll area rather than of the picture, so the button stays in place while the
  // map scrolls.
  back_ = new QPushButton(Conv("返回上级"), scroll_);
  back_->setObjectName(QStringLiteral("btnBack"));
  back_->resize(60, 23);
  back_->hide();
  connect(back_, &QPushButton::clicked, this, [this] { Back(); });
  scroll_->show();
  pictureFault_.clear();
  if (!pictureFile_.empty()) {
    const QPixmap pix = ReadPicture(pictureFile_, pictureFault_);
    if (!pix.isNull()) {
      picture_->setPixmap(pix);
      picture_->resize(pix.size());
    }
  }
}

// Label events are answered with true so that they do not travel on to the picture underneath,
// where a press would be taken as placing a new node.
bool TEMapObj::eventFilter(QObject* watched, QEvent* e) {
  if (watched == sheet_ && e->type() == QEvent::Resize && scroll_) {
    scroll_->setGeometry(sheet_->rect());
    // Keeps the button 30 pixels from the right edge and 20 from the top: with a scroll area 800
    // wide and a button 60 wide, x is 710.
    back_->move(scroll_->width() - 30 - back_->width(), 20);
  }
  if (auto* label = qobject_cast<QLabel*>(watched); label && label != picture_ && InfoOf(label)) {
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && !ViewOnly && !alarming_) {
          dragging_ = label;
          // The point where the label was grabbed is remembered, so that it does not jump to the
          // cursor when the drag begins.
          dragOffset_ = me->position().toPoint();
        }
        SelectNode(label);
        return true;
      }
      case QEvent::MouseMove:
        if (dragging_ == label) {
          // The event position is relative to the label, which itself moves, so it is mapped to
          // the picture first. A label at (100,50) grabbed at (10,5), with the mouse now at (14,5)
          // in it, maps to (114,55) and moves to (104,50).
          label->move(label->mapTo(picture_, static_cast<QMouseEvent*>(e)->position().toPoint()) - dragOffset_);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (dragging_ == label) {
          dragging_ = nullptr;
          Drop(label, label->mapTo(picture_, me->position().toPoint()));
        }
        if (me->button() == Qt::RightButton) {
          SelectNode(label);
          menu_->popup(me->globalPosition().toPoint());
        }
        return true;
      }
      case QEvent::MouseButtonDblClick:
        // The release that ends a double click must not count as a drop and shift the label.
        dragging_ = nullptr;
        // For a label the host receives the linked map's id less one, while Wire passes the node's
        // own id for other nodes. SubMap 3 arrives as 2, and a link without a target, -1, arrives
        // as -2, so the host has to expect negative numbers.
        if (OnNodeDblClick) OnNodeDblClick(kTextLabelNode, InfoOf(label)->SubMap - 1);
        return true;
      default:
        break;
    }
  }
  if (watched == picture_) {
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        PlaceNode(me->position().toPoint(), me->button(), nullptr);
        return true;
      }
      case QEvent::MouseMove:
        if (panning_ && ViewOnly) {
          auto* me = static_cast<QMouseEvent*>(e);
          // Global positions are compared because scrolling moves the picture under the cursor,
          // which would falsify local ones. Moving the hand 5 pixels right lowers the scroll value
          // by 5, so the picture follows the hand.
          const QPoint delta = me->globalPosition().toPoint() - panFrom_;
          panFrom_ = me->globalPosition().toPoint();
          scroll_->horizontalScrollBar()->setValue(scroll_->horizontalScrollBar()->value() - delta.x());
          scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->value() - delta.y());
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        panning_ = false;
        picture_->unsetCursor();
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDropEvent is the base class of the enter and move events too, so this cast fits both.
        auto* de = static_cast<QDropEvent*>(e);
        if (!ViewOnly && FromCameraTree(de)) {
          de->acceptProposedAction();
          return true;
        }
        break;
      }
      case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        if (!ViewOnly && FromCameraTree(de) && CameraTree->currentItem()) {
          de->acceptProposedAction();
          // The node comes from the tree's current item, not from the dragged data. Passing it
          // with a left button makes PlaceNode treat the drop as a placement and keeps it from
          // starting to pan.
          PlaceNode(de->position().toPoint(), Qt::LeftButton, CameraTree->currentItem());
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, e);
}

bool TEMapObj::FromCameraTree(const QDropEvent* e) const {
  // The tree's own drag: its item data, from the tree (a drop built by hand
  // carries no source).
  return CameraTree && (e->source() == CameraTree || !e->source()) &&
         e->mimeData()->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist"));
}

// Widgets and records go together, and selected_ is cleared because it would point to a deleted
// widget.
void TEMapObj::FreeNodes() {
  for (auto& n : nodes_) delete n.Control;
  nodes_.clear();
  if (frame_) frame_->hide();
  selected_ = nullptr;
}

bool TEMapObj::HasPicture() const { return picture_ && !picture_->pixmap().isNull(); }
QSize TEMapObj::PictureSize() const { return HasPicture() ? picture_->pixmap().size() : QSize(0, 0); }

// An empty result means the map has a readable picture and can be saved; SaveToFile and PlaceNode
// use it as that test as well as for the message.
std::string TEMapObj::NoPictureReason() const {
  if (HasPicture() && !pictureFile_.empty()) return {};
  if (pictureFile_.empty()) return Translate("The map has no picture");
  return FillIn(Translate("The map picture %s cannot be read (%s)"), {pictureFile_, pictureFault_});
}
QWidget* TEMapObj::Picture() const { return picture_; }

// The blink thread holds its own copy of the id for its messages, so both have to change together.
void TEMapObj::SetMapId(int id) {
  mapId_ = id;
  if (blink_) blink_->SetMapId(id);
}

// The new picture is read first, so a file that cannot be shown leaves the current one in place.
// The nodes keep their positions, and the file stays where it is until SaveToFile copies it beside
// the map.
bool TEMapObj::SetMapPicture(int, const std::string& file) {
  std::string fault;
  const QPixmap pix = ReadPicture(file, fault);
  if (pix.isNull()) return false;
  pictureFile_ = file;
  pictureFault_.clear();
  picture_->setPixmap(pix);
  picture_->resize(pix.size());
  modified_ = true;
  return true;
}

// Returns true when the map was loaded, even if its picture is missing: its nodes are then shown
// alone.
bool TEMapObj::LoadFromFile(int, const std::string& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  std::lock_guard<std::mutex> lk(loadLock_);
  // From here on the former nodes are gone, also when the file is refused further down.
  FreeNodes();
  pugi::xml_document doc;
  // Refused by its size before it is read (read and parsed, a file of 100 MB
  // takes most of a GB), or by its depth; it stays as it is.
  const auto result = compat::LoadXmlFile(doc, file, kMaxMapFileBytes);
  if (result.damaged()) {
    // Unread, empty, not XML, a folder, too large or too deep: the operator
    // hears of it here, where the map was asked for, and the file stays as
    // it is until a map is saved over it.
    damagedFile_ = file;
    compat::ForgetRefusedXmlFile(file);
    // Rounded up, while the limit is not, so a file just over the limit is not reported as equal
    // to it. One byte over 5 MB shows as 6 MB.
    const std::string mb = std::to_string((result.bytes + (1 << 20) - 1) >> 20);
    const std::string maxMb = std::to_string(kMaxMapFileBytes >> 20);
    if (scroll_)
      ShowBalloonOn(result.tooLarge
                        ? FillIn(Translate("The map file is %d MB, more than %d MB: it is not loaded."), {mb, maxMb})
                        : FillIn(Translate("The map file %s is damaged (%s): it is not loaded, and it is kept "
                                           "aside when a map is saved over it."),
                                 {file, result.Fault()}),
                    scroll_, 5000);
    return false;
  }
  if (!result.ok) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root) return false;
  const auto elements = root.children();
  // Comments and text between the nodes do not count, as the loop below skips them too. Counting
  // comes first so that no widget is created for a refused map.
  const auto count = std::count_if(elements.begin(), elements.end(),
                                   [](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
  if (count > kMaxMapNodes) {
    // Each node is two widgets: tens of thousands of them freeze the window
    // for half a minute. The file stays as it is.
    DebugLog(file + ": " + std::to_string(count) + " nodes, more than " + std::to_string(kMaxMapNodes) +
             "; map not loaded");
    if (scroll_)
      ShowBalloonOn(FillIn(Translate("The map has %d nodes, more than %d: it is not loaded."),
                           {std::to_string(count), std::to_string(kMaxMapNodes)}),
                    scroll_, 5000);
    return false;
  }
  loaded_ = true;
  mapFile_ = file;
  // The picture lies beside the map file; its name is looked up ignoring
  // case and never leads out of that folder.
  const std::string pic = fs::path(compat::ReplaceSeparators(compat::AttrStr(root, "MapPic"))).filename().string();
  const std::string name = compat::AttrStr(root, "MapName", MapText("地图名称"));
  pictureFile_ = pic.empty() || pic == "." || pic == ".."
                     ? std::string()
                     : compat::FindFileNoCase(fs::path(file).parent_path().string(), pic);
  // Has to stand between the assignment of pictureFile_, which it reads, and the first AddNode,
  // which puts its widgets on the new picture and checks positions against its size.
  BuildView(QString::fromStdString(name));
  SetMapId(compat::AttrInt(root, "MapId", -1));
  // Map ids run from 1 to kMaxMapPages and index PageTable directly; a value outside the range
  // becomes -1, no parent.
  parentMap_ = InRange(compat::AttrInt(root, "ParentMap", -1), -1, kMaxMapPages, -1);
  textVisible_ = compat::AttrInt(root, "TextVisible", 1) == 1;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    TSiteInfo info;
    info.NodeId = compat::AttrInt(child, "NodeId", -1);
    // Negative ids are taken: -1 tells OnSelect that no node is selected and OnNodeDeleted that
    // all were removed.
    if (info.NodeId < 0) {
      DebugLog(file + ": node id " + std::to_string(info.NodeId) + " out of range, node skipped");
      continue;
    }
    info.PictureIndex = compat::AttrInt(child, "NodePic", 0);
    info.NodeType = compat::AttrInt(child, "NodeType", -1);
    info.X = compat::AttrInt(child, "X", 0);
    info.Y = compat::AttrInt(child, "Y", 0);
    // A size outside 0 to 4096 becomes 0, and AddNode then leaves an icon node at its own size.
    info.W = InRange(compat::AttrInt(child, "W", 0), 0, 4096, 0);
    info.H = InRange(compat::AttrInt(child, "H", 0), 0, 4096, 0);
    info.NodeName = compat::AttrStr(child, "NodeName");
    info.SubMap = InRange(compat::AttrInt(child, "SubMap", -1), -1, kMaxMapPages, -1);
    info.FontSize = static_cast<std::uint8_t>(InRange(compat::AttrInt(child, "FontSize", 9), 1, 99, 9));
    // Only the lower 24 bits are kept as the colour, so a stored -1 becomes 16777215.
    info.FontColor = static_cast<unsigned>(compat::AttrInt(child, "FontColor", 255)) & 0xFFFFFF;
    // Read as a 64-bit number, so an unsigned 32-bit value such as 4294967295 is not cut off
    // before the mask. Text that is no number gives 0, which AddNode shows as transparent.
    info.BackColor = std::strtoll(compat::AttrStr(child, "BackColor", "0").c_str(), nullptr, 10) & 0xFFFFFF;
    info.MapIndex = info.NodeId;
    // The colours of the last node read become those of icon nodes placed later by hand.
    DefaultFontColor = info.FontColor;
    DefaultBackColor = info.BackColor;
    AddNode(info.NodeType, info);
  }
  back_->setVisible(parentMap_ > 0);
  if (!HasPicture()) {
    // Without its picture the map still shows its nodes where they stand.
    const QRect nodes = picture_->childrenRect();
    // right() is the last pixel inside a QRect, hence the + 1: a label at x 300 and 90 wide ends
    // at 389 and needs a width of 390. Without any nodes the size becomes 0 by 0. The hidden
    // selection frame is not counted.
    picture_->resize(nodes.right() + 1, nodes.bottom() + 1);
    if (scroll_) ShowBalloonOn(FillIn(Translate("%s: the nodes are shown without it."), {NoPictureReason()}), scroll_, 5000);
  }
  return true;
}

// mapIndex counts from 0, unlike the map id. When this returns false, saveFault_ holds the reason
// for the operator; it is empty only for an index out of range. The picture is brought into the
// folder before the XML is written, so a written file never names a picture that failed to copy.
bool TEMapObj::SaveToFile(int mapIndex, const std::string& file) {
  saveFault_.clear();
  keptAs_.clear();
  if (mapIndex < 0 || mapIndex >= kMaxMapPages) return false;
  saveFault_ = NoPictureReason();
  if (!saveFault_.empty()) return false;
  mapFile_ = file;
  const fs::path folder = fs::path(file).parent_path();
  std::error_code ec;
  const fs::path pic(pictureFile_);
  // Compares the folders themselves, not their spelling. If one cannot be looked up, this counts
  // as different and the copy is tried, whose own error is then reported. A picture of the same
  // name in the map folder is overwritten.
  if (!fs::equivalent(pic.parent_path(), folder, ec)) {
    const fs::path copy = folder / pic.filename();
    fs::copy_file(pic, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      saveFault_ = FillIn(Translate("The map picture cannot be copied to %s (%s)"), {copy.string(), ec.message()});
      return false;
    }
    // Points to the copy from now on, so the next save to this folder has nothing to copy.
    pictureFile_ = copy.string();
  }
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  // Only the file name is stored, because LoadFromFile looks for the picture beside the map file;
  // the folder can be moved as a whole.
  root.append_attribute("MapPic") = fs::path(pictureFile_).filename().string().c_str();
  root.append_attribute("MapName") = mapName_.toStdString().c_str();
  // Not read back: LoadFromFile counts the elements itself. It also ignores the element names I1,
  // I2 and so on, and relies on their order alone.
  root.append_attribute("Count") = static_cast<int>(nodes_.size());
  root.append_attribute("ParentMap") = parentMap_;
  root.append_attribute("MapId") = mapId_;
  root.append_attribute("TextVisible") = textVisible_ ? 1 : 0;
  int n = 0;
  for (const auto& info : nodes_) {
    pugi::xml_node child = root.append_child(("I" + std::to_string(++n)).c_str());
    child.append_attribute("NodeId") = info.NodeId;
    child.append_attribute("NodePic") = info.PictureIndex;
    child.append_attribute("NodeType") = info.NodeType;
    child.append_attribute("X") = info.X;
    child.append_attribute("Y") = info.Y;
    child.append_attribute("W") = info.W;
    child.append_attribute("H") = info.H;
    child.append_attribute("NodeName") = info.NodeName.c_str();
    child.append_attribute("SubMap") = info.SubMap;
    child.append_attribute("FontSize") = info.FontSize;
    child.append_attribute("FontColor") = info.FontColor;
    child.append_attribute("BackColor") = static_cast<long long>(info.BackColor);
  }
  // LoadFromFile remembered the path of a file it found damaged and promised to keep it aside; the
  // flag passes this on when the save goes to that same path.
  bool damaged = damagedFile_ == file;
  if (!ReplaceXmlFile(doc, file, damaged, &keptAs_)) {
    saveFault_ = FillIn(Translate("The map file %s cannot be written"), {file});
    return false;
  }
  damagedFile_.clear();
  // Cleared only after the write succeeded, so a failed save leaves the page marked as changed.
  modified_ = false;
  return true;
}

// Changes this one attribute in the file on disk and leaves everything else there as it was, so
// unsaved edits of the page are not written along. Without a readable map file only the value in
// memory changes. EditLabel calls it on the page a label is linked to.
void TEMapObj::SetParentMap(int mapId) {
  parentMap_ = mapId;
  std::error_code ec;
  if (mapFile_.empty() || !fs::exists(mapFile_, ec)) return;
  pugi::xml_document doc;
  if (!compat::LoadXmlFile(doc, mapFile_, kMaxMapFileBytes).ok || !doc.document_element()) return;
  compat::SetAttr(doc.document_element(), "ParentMap", std::to_string(mapId));
  compat::SaveXmlFile(doc, mapFile_);
}

// Creates the widget for a record and appends a copy of the record to nodes_. A node refused for
// its position gets no record either, so a later save does not contain it.
void TEMapObj::AddNode(int nodeType, const TSiteInfo& source) {
  const QSize pic = PictureSize();
  // A node is placed only inside the picture, with room for its icon; one
  // of a map whose picture is missing keeps its place.
  const bool outside = HasPicture() && (source.X > pic.width() - 40 || source.Y > pic.height() - 36);
  // With a picture of 800 by 600, the last accepted position is X 760 and Y 564.
  if (source.X < 0 || source.Y < 0 || outside) return;
  TSiteInfo info = source;
  info.NodeType = nodeType;
  if (nodeType == kTextLabelNode) {
    auto* label = new QLabel(picture_);
    label->setObjectName(QStringLiteral("Alarm_%1").arg(QDateTime::currentMSecsSinceEpoch()));
    label->setWordWrap(true);
    label->setGeometry(info.X, info.Y, info.W, info.H);
    label->setText(QString::fromStdString(ShownText(info.NodeName)));
    label->setToolTip(label->text());
    QFont f(QStringLiteral("SimSun"));
    f.setPointSize(info.FontSize);
    label->setFont(f);
    // A stored 0 means no background colour, not a colour of its own.
    const QString back = info.BackColor != 0 ? ColorOfWin(static_cast<unsigned>(info.BackColor)).name()
                                             : QStringLiteral("transparent");
    label->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(ColorOfWin(info.FontColor).name(), back));
    // QLabel offers no callbacks for the mouse, so labels are served by eventFilter; the other
    // nodes get theirs in Wire.
    label->installEventFilter(this);
    label->show();
    info.Control = label;
  } else {
    auto* node = new TEMapNode(picture_);
    node->Images = &NodeImages;
    node->NodeId = info.NodeId;
    node->MapIndex = info.MapIndex;
    node->move(info.X, info.Y);
    // This type has a fixed size and font; the size, picture, caption and colours in the record
    // are not applied to its widget.
    if (nodeType == 4) {
      node->Kind = 4;
      node->resize(90, 20);
      node->SetLabelFont(9, 255);
    } else {
      node->SetPictureIndex(info.PictureIndex);
      // The stored size applies only if both values are positive.
      if (info.W > 0 && info.H > 0) node->resize(info.W, info.H);
      node->SetLabelFont(info.FontSize, info.FontColor);
      node->SetLabelBackColor(static_cast<unsigned>(info.BackColor));
      node->SetCaption(QString::fromStdString(ShownText(info.NodeName)));
    }
    node->show();
    // A node added while captions are switched off has to follow the page's current setting.
    node->SetTextVisible(textVisible_);
    info.Control = node;
  }
  Wire(info.Control);
  // Alarm fields are reset whatever the source record held, so a new node starts without an alarm.
  // SetNodeAlarm skips records in which Created is not set.
  info.AlarmState = 0;
  info.AlarmActive = 0;
  info.Created = 1;
  nodes_.push_back(info);
}

// Gives the control its cursor and Tag, which is the node id for a TEMapNode and 0 for a label.
// The mouse callbacks follow the same rules as the label branch of eventFilter; a change to
// dragging belongs in both places.
void TEMapObj::Wire(QWidget* control) {
  control->setCursor(Qt::PointingHandCursor);
  control->setProperty("Tag", 0);
  if (auto* node = qobject_cast<TEMapNode*>(control)) {
    node->setProperty("Tag", node->NodeId);
    node->OnMouseDown = [this](TEMapNode* n, QMouseEvent* e) {
      if (e->button() == Qt::LeftButton && !ViewOnly && !alarming_) {
        dragging_ = n;
        dragOffset_ = e->position().toPoint();
      }
      SelectNode(n);
    };
    node->OnMouseMove = [this](TEMapNode* n, QMouseEvent* e) {
      if (dragging_ == n) n->move(n->mapTo(picture_, e->position().toPoint()) - dragOffset_);
    };
    node->OnMouseUp = [this](TEMapNode* n, QMouseEvent* e) {
      if (dragging_ == n) {
        dragging_ = nullptr;
        Drop(n, n->mapTo(picture_, e->position().toPoint()));
      }
      if (e->button() == Qt::RightButton) {
        SelectNode(n);
        menu_->popup(e->globalPosition().toPoint());
      }
    };
    node->OnClick = [this](TEMapNode* n) { SelectNode(n); };
    node->OnDblClick = [this](TEMapNode* n) {
      dragging_ = nullptr;
      if (OnNodeDblClick) {
        const TSiteInfo* info = InfoOf(n);
        OnNodeDblClick(info ? info->NodeType : 0, n->NodeId);
      }
    };
  }
}

// Returns the record itself, so changes through the pointer last. It must not be used after
// RemoveNode or FreeNodes has dropped that record.
TSiteInfo* TEMapObj::InfoOf(QWidget* control) {
  for (auto& n : nodes_)
    if (n.Control == control) return &n;
  return nullptr;
}

// Centres the control on the given point and stores its top left corner: a label of 90 by 20
// dropped at (200,100) is recorded at (155,90).
void TEMapObj::Drop(QWidget* control, QPoint at) {
  TSiteInfo* info = InfoOf(control);
  if (!info) return;
  control->move(at.x() - control->width() / 2, at.y() - control->height() / 2);
  info->X = at.x() - control->width() / 2;
  info->Y = at.y() - control->height() / 2;
  SelectNode(control);
  modified_ = true;
}

// Numbering starts at 10000 plus 100 for each step of the sheet's Tag, and the first id free on
// this page is taken. With Tag 2 that is 10200, or 10201 if 10200 is in use. Other pages are not
// searched.
int TEMapObj::NewNodeId() const {
  const int tag = sheet_ ? sheet_->property("Tag").toInt() : 0;
  int id = 10000 + 100 * tag;
  while (std::any_of(nodes_.begin(), nodes_.end(), [id](const TSiteInfo& n) { return n.NodeId == id; })) ++id;
  return id;
}

// Serves both a press on the bare picture, with treeNode null, and a drop from the camera tree. In
// view-only mode the left button starts panning; otherwise the current tool or the tree item
// decides what is placed. The checks that can refuse come before the node is created.
void TEMapObj::PlaceNode(QPoint at, Qt::MouseButton button, QTreeWidgetItem* treeNode) {
  panFrom_ = picture_->mapToGlobal(at);
  panning_ = ViewOnly && button == Qt::LeftButton && !treeNode;
  if (panning_) picture_->setCursor(Qt::SizeAllCursor);
  scroll_->setFocus();
  frame_->hide();
  if (OnSelect) OnSelect(mapId_, -1);
  if (button != Qt::LeftButton || alarming_ || ViewOnly) {
    // A right click, a running alarm or view-only mode also puts the toolbar back to its normal
    // tool.
    if (NormalTool) NormalTool->setChecked(true);
    return;
  }
  int picture = 0;
  bool mapLink = false;
  QString text;
  if (CameraTreeMode) {
    // In this mode nodes come only from the tree, so a plain click does no more than deselect.
    if (!treeNode) return;
    picture = std::max(0, TreeNodeImage(treeNode));
  } else {
    QToolButton* down = nullptr;
    // Looks for the pressed palette button; buttons without the Palette property and the normal
    // tool do not place anything.
    if (toolbar_)
      for (auto* b : toolbar_->findChildren<QToolButton*>())
        if (b->isChecked() && b != NormalTool && b->property("Palette").toBool()) down = b;
    if (!down) return;
    picture = down->property("ImageIndex").toInt();
    mapLink = down->property("Tag").toInt() == 10000;
    text = down->text();
  }
  // A node only goes where the map can be saved with it.
  if (const std::string missing = NoPictureReason(); !missing.empty()) {
    ShowBalloonOn(FillIn(Translate("%s: the node is not placed."), {missing}), scroll_, 5000);
    return;
  }
  // The id is settled before the host is asked, because OnNodeAdding receives it and may tie the
  // camera to it.
  const int id = NewNodeId();
  // The host finds the node's camera first: the tree may still show one
  // another window deleted, whose texts are then gone with it.
  if (CameraTreeMode && OnNodeAdding && !OnNodeAdding(this, mapId_, treeNode, id)) return;
  if (CameraTreeMode) text = QString::fromStdString(TreeNodeText(treeNode));
  if (!mapLink) {
    TSiteInfo info;
    info.NodeName = text.toStdString();
    info.MapIndex = mapId_;
    info.PictureIndex = picture;
    info.NodeType = 0;
    info.NodeId = id;
    info.X = at.x();
    info.Y = at.y();
    info.FontSize = 9;
    info.FontColor = DefaultFontColor;
    info.BackColor = DefaultBackColor;
    // The node takes the size of its icon, or 32 by 32 if the index has no image.
    const QSize size = picture >= 0 && picture < static_cast<int>(NodeImages.size())
                           ? NodeImages[static_cast<size_t>(picture)].size()
                           : QSize(32, 32);
    info.W = size.width();
    info.H = size.height();
    AddNode(0, info);
  } else {
    TSiteInfo info;
    info.NodeName = MapText("新建地图链接");
    info.NodeType = kTextLabelNode;
    info.NodeId = id;
    info.X = at.x();
    info.Y = at.y();
    info.W = 90;
    info.H = 20;
    info.FontSize = 9;
    info.FontColor = 255;
    // A new link leads nowhere until a target map is chosen in EditLabel.
    info.SubMap = -1;
    AddNode(kTextLabelNode, info);
  }
  modified_ = true;
  if (OnNodeAdded) OnNodeAdded(this, mapId_, id);
  picture_->update();
}

// Draws the frame 2 pixels outside the control: a node of 32 by 32 at (100,50) gets a frame of 36
// by 36 at (98,48). OnSelect is called for icon nodes only, not for labels.
void TEMapObj::SelectNode(QWidget* control) {
  if (!control) return;
  frame_->setGeometry(control->geometry().adjusted(-2, -2, 2, 2));
  // Nodes added after the frame was created lie above it, so it is raised each time.
  frame_->raise();
  frame_->show();
  selected_ = control;
  if (auto* node = qobject_cast<TEMapNode*>(control); node && OnSelect) OnSelect(mapId_, node->NodeId);
}

// Works out each entry's visibility anew, because the mode and the parent map can change between
// two openings. View-only leaves just the properties; going back, with its separator, needs a
// parent map; camera tree mode drops renaming.
void TEMapObj::OnMenuAboutToShow() {
  const auto items = menu_->actions();
  for (int i = 0; i < items.size(); ++i) {
    bool visible = true;
    if (ViewOnly) visible = i == 0;
    if ((i == 5 || i == 6) && parentMap_ <= 0) visible = false;
    if (i == 7) visible = false;
    if (CameraTreeMode && (i == 4 || i == 5)) visible = false;
    items[i]->setVisible(visible);
  }
}

// The record goes first, so InfoOf no longer finds the control. The widget is hidden at once but
// deleted by the event loop, since one of its own handlers may still be running. control must not
// be null.
void TEMapObj::RemoveNode(QWidget* control) {
  auto it = std::find_if(nodes_.begin(), nodes_.end(), [control](const TSiteInfo& n) { return n.Control == control; });
  if (it != nodes_.end()) nodes_.erase(it);
  control->deleteLater();
  control->hide();
}

void TEMapObj::MenuClick(int tag) {
  switch (tag) {
    case 0: {
      QWidget* c = selected_;
      if (auto* node = qobject_cast<TEMapNode*>(c)) {
        if (OnNodeProperties) OnNodeProperties(mapId_, node->NodeId);
      } else if (auto* label = qobject_cast<QLabel*>(c)) {
        EditLabel(label);
      }
      break;
    }
    case 1: {
      if (ViewOnly || alarming_ || !selected_) break;
      QWidget* c = selected_;
      TSiteInfo* info = InfoOf(c);
      // Read before RemoveNode, which destroys the record that info points to.
      const int id = info ? info->NodeId : -1;
      RemoveNode(c);
      if (OnNodeDeleted) OnNodeDeleted(mapId_, id);
      frame_->hide();
      selected_ = nullptr;
      modified_ = true;
      break;
    }
    case 2: {
      if (ViewOnly || alarming_) break;
      // Camera tree mode leaves the question to OnConfirmDeleteAll. Otherwise the operator is
      // asked here, and the host can still refuse afterwards.
      if (!CameraTreeMode &&
          ShowConfirmBox(MapText("此操作将当前地图报警点全部清除，是否继续？"), 0, 2, 0) != IDYES)
        break;
      if (OnConfirmDeleteAll && !OnConfirmDeleteAll()) break;
      FreeNodes();
      modified_ = true;
      if (OnNodeDeleted) OnNodeDeleted(mapId_, -1);
      break;
    }
    case 4:
      Rename();
      break;
    case 6:
      Back();
      break;
    default:
      break;
  }
}

void TEMapObj::Rename() {
  std::string name = mapName_.toStdString();
  if (!ShowMapInput(MapText("修改"), MapText("请输入新的网点名称："), name)) return;
  SetMapName(QString::fromStdString(name));
  modified_ = true;
}

// PageTable is indexed by the map id, the tabs by the id less one: map 3 is PageTable[3] and tab
// 2. The parent is shown before this page is hidden, so there is always a page to display.
void TEMapObj::Back() {
  if (parentMap_ < 1 || parentMap_ > kMaxMapPages) return;
  auto* parent = qobject_cast<TEMapObj*>(PageTable[static_cast<size_t>(parentMap_)]);
  if (!parent) return;
  parent->SetPageShown(true);
  SetPageShown(false);
  if (tabs_) tabs_->setCurrentIndex(parentMap_ - 1);
}

void TEMapObj::EditLabel(QLabel* label) {
  TSiteInfo* info = InfoOf(label);
  if (!info) return;
  std::vector<std::pair<int, QString>> pages;
  // This page is left out, so a label cannot be linked to the map it stands on.
  for (int id = 1; id <= kMaxMapPages; ++id)
    if (auto* page = qobject_cast<TEMapObj*>(PageTable[static_cast<size_t>(id)]); page && page != this)
      pages.emplace_back(id, page->MapName());
  TfrmAreaSetup dialog(label, info->NodeName, mapId_, info->SubMap, pages, ViewOnly, sheet_);
  // The dialog lets other windows work: a reload of the map frees its labels.
  const QPointer<QLabel> kept(label);
  const std::string name = info->NodeName;
  dialog.OnSizeChanged = [this, kept] {
    if (kept) SelectNode(kept);
  };
  dialog.ParentOf = [this](int id) {
    auto* page = id >= 1 && id <= kMaxMapPages ? qobject_cast<TEMapObj*>(PageTable[static_cast<size_t>(id)]) : nullptr;
    return page ? page->ParentMap() : -1;
  };
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // The label and its record are looked up again.
  info = kept ? InfoOf(kept) : nullptr;
  if (!info) {
    if (sheet_) ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {ShownText(name)}), sheet_, 5000);
    return;
  }
  if (!accepted) return;
  info->NodeName = dialog.Name();
  // The dialog works on the label itself, so size and font are read from the widget, while the
  // name and colours come from the dialog. The record changes only after the dialog was accepted.
  kept->setToolTip(kept->text());
  info->W = kept->width();
  info->H = kept->height();
  info->FontSize = static_cast<std::uint8_t>(kept->font().pointSize());
  info->FontColor = dialog.FontColor();
  info->BackColor = dialog.BackColor();
  const int chosen = dialog.ChosenMap();
  // Without a valid choice the former link stays. A chosen map gets this one as its parent, and
  // SetParentMap writes that to the other map's file at once, before this page is saved.
  if (chosen >= 1 && chosen <= kMaxMapPages) {
    if (auto* page = qobject_cast<TEMapObj*>(PageTable[static_cast<size_t>(chosen)])) page->SetParentMap(mapId_);
    info->SubMap = chosen;
  }
  modified_ = true;
}

// State 0 ends the alarm and goes through all nodes with this id; any other state raises it on the
// first match and stops there. Labels are passed over. The result tells whether the id was found
// on this page.
bool TEMapObj::SetNodeAlarm(int nodeId, std::uint8_t state) {
  bool matched = false, raised = false;
  for (auto& n : nodes_) {
    if (!n.Created || n.NodeId != nodeId || n.NodeType == kTextLabelNode) continue;
    matched = true;
    n.AlarmState = state;
    if (state == 0) {
      n.AlarmActive = 0;
      EndAlarmDisplay();
      // Blinking may have left the node hidden, so it is shown again when its alarm ends.
      if (n.Control) n.Control->setVisible(true);
    } else {
      n.AlarmActive = 1;
      StartAlarmDisplay();
      raised = true;
      break;
    }
  }
  if (raised) PostMessage(owner_, WM_MAPALARM, static_cast<WPARAM>(mapId_ - 1), 0);
  return matched;
}

// Marks all nodes as quiet first and only then tells the host, last node first. The list holds
// pointers into nodes_, so OnAlarmCleared must not remove nodes of this page.
void TEMapObj::ClearAlarms() {
  std::vector<TSiteInfo*> alarmed;
  for (auto& n : nodes_)
    if (n.AlarmActive) {
      n.AlarmActive = 0;
      alarmed.push_back(&n);
    }
  EndAlarmDisplay();
  for (auto it = alarmed.rbegin(); it != alarmed.rend(); ++it) {
    (*it)->AlarmState = 0;
    if (OnAlarmCleared) OnAlarmCleared((*it)->NodeType, (*it)->NodeId);
    if ((*it)->Control) (*it)->Control->setVisible(true);
  }
}

// Can leave the nodes in alarm hidden; whoever ends an alarm has to show them again, as
// SetNodeAlarm and ClearAlarms do.
void TEMapObj::BlinkAlarmNodes(bool shown) {
  for (auto& n : nodes_)
    if (n.AlarmActive && n.Control) n.Control->setVisible(shown);
}

// alarming_ also locks editing: while it is set, nodes cannot be dragged, placed or deleted. The
// page is brought to the front even if its tab was hidden.
void TEMapObj::StartAlarmDisplay() {
  alarming_ = true;
  UpdateTabCaption();
  SetPageShown(true);
}

void TEMapObj::EndAlarmDisplay() {
  alarming_ = false;
  UpdateTabCaption();
}

// The alarm mark is added to the tab text only and never to mapName_, so it cannot end up in a
// saved file.
void TEMapObj::UpdateTabCaption() {
  if (!tabs_ || !sheet_) return;
  const int index = tabs_->indexOf(sheet_);
  if (index < 0) return;
  const QString shown = QString::fromStdString(ShownText(mapName_.toStdString()));
  tabs_->setTabText(index, alarming_ ? shown + Conv(" !!!! Alarm") : shown);
}

void TEMapObj::SetSelectedTool(QToolButton* button) {
  if (button) button->setChecked(true);
}

// Labels have no separate caption and stay as they are; nodes added later pick up the setting in
// AddNode.
void TEMapObj::SetTextVisible(bool visible) {
  textVisible_ = visible;
  for (auto& n : nodes_)
    if (auto* node = qobject_cast<TEMapNode*>(n.Control)) node->SetTextVisible(visible);
}

void TEMapObj::SetMapName(const QString& name) {
  mapName_ = name;
  UpdateTabCaption();
}

// The tab is hidden, not removed, so the other tabs keep their indexes, on which Back relies.
void TEMapObj::SetPageShown(bool shown) {
  if (!tabs_ || !sheet_) return;
  const int index = tabs_->indexOf(sheet_);
  if (index >= 0) {
    tabs_->setTabVisible(index, shown);
    if (shown) tabs_->setCurrentIndex(index);
  }
}

// Labels are not counted, so the valid indexes for NodeByIndex run from 0 to this number less one.
int TEMapObj::NodeCount() const {
  return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(),
                                        [](const TSiteInfo& n) { return n.NodeType != kTextLabelNode; }));
}

// i is lowered only at nodes that are not labels. With an icon, a label and an icon, index 1
// passes the first icon, skips the label and returns the last one. An index beyond the nodes gives
// null.
const TSiteInfo* TEMapObj::NodeByIndex(int i) const {
  for (const auto& n : nodes_)
    if (n.NodeType != kTextLabelNode && i-- == 0) return &n;
  return nullptr;
}

void TEMapObj::RepaintPicture() {
  if (picture_) picture_->update();
}
