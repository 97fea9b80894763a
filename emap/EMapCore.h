#pragma once
// One e-map page: a scrollable background picture with device nodes and text
// labels on it, saved to and loaded from one XML map file (map.dat). A blink
// thread ticks the owner window (message 4224) so that it can blink alarmed
// nodes; an alarm on a node also posts 3127 to it.
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/wintypes.h"

class QLabel;
class QMenu;
class QAction;
class QScrollArea;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QFrame;
class QDropEvent;
class TEMapNode;
class TEMapObj;

constexpr UINT WM_MAPBLINK = 4224;
constexpr UINT WM_MAPALARM = 3127;
constexpr int kTextLabelNode = 20;
constexpr int kMaxMapPages = 24;
// The most nodes a map file may hold: a larger one is refused whole.
constexpr int kMaxMapNodes = 1000;
// The largest map file, room for kMaxMapNodes nodes of long names many times
// over: a larger one is refused by its size, before it is read.
constexpr std::int64_t kMaxMapFileBytes = std::int64_t{8} << 20;

struct TSiteInfo {
  std::string NodeName;
  int SubMap = -1;
  QWidget* Control = nullptr;  // TEMapNode, or QLabel for a text label
  int MapIndex = 0;
  int PictureIndex = 0;
  int NodeType = 0;  // 0 device node, 20 text label
  int NodeId = -1;
  std::uint8_t AlarmState = 0;
  int X = 0, Y = 0, W = 0, H = 0;
  std::uint8_t FontSize = 9;
  unsigned FontColor = 255;
  std::int64_t BackColor = 0;
  std::uint8_t AlarmActive = 0;
  std::uint8_t Created = 0;
};

namespace emap {
// Sends the blink ticks: 4224 with lParam 0, 200 ms later 4224 with lParam 1,
// then a second's pause; posted, so that the page's destructor can stop it
// from the window thread at any moment.
class TAlarmThread {
 public:
  TAlarmThread(HWND owner, int mapId);
  ~TAlarmThread();  // stops and joins
  void Stop();
  void SetMapId(int mapId) { mapId_ = mapId; }

 private:
  void Run();
  bool Wait(int ms);  // false once stopped
  HWND owner_;
  std::atomic<int> mapId_;
  std::mutex lock_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};
}  // namespace emap

class TEMapObj : public QObject {
  Q_OBJECT
 public:
  // A page on `sheet`, a page of `tabs` (the sheet's "Tag" property numbers
  // new node ids). Without a sheet, use Create, which tells the user and
  // answers nullptr.
  TEMapObj(QTabWidget* tabs, QWidget* sheet, const QString& mapName, QToolBar* toolbar, HWND owner);
  ~TEMapObj() override;
  static TEMapObj* Create(QTabWidget* tabs, QWidget* sheet, const QString& mapName, QToolBar* toolbar,
                          HWND owner);

  // Saves over a map file that did not load only after keeping it aside.
  bool SaveToFile(int mapIndex, const std::string& file);
  // Why the last SaveToFile wrote nothing ("" when it saved), and where it
  // kept the map file that had not loaded ("" when it kept none).
  const std::string& SaveFault() const { return saveFault_; }
  const std::string& KeptAs() const { return keptAs_; }
  // True when the file was there and parsed.
  bool LoadFromFile(int mapIndex, const std::string& file);
  bool Loaded() const { return loaded_; }
  bool SetMapPicture(int mapIndex, const std::string& file);
  void AddNode(int nodeType, const TSiteInfo& info);
  int NewNodeId() const;
  bool SetNodeAlarm(int nodeId, std::uint8_t state);
  void ClearAlarms();
  void SetParentMap(int mapId);
  void SelectNode(QWidget* control);
  void MenuClick(int tag);
  // A press or a drop at `at` (picture coordinates); in camera-tree mode only
  // a tree node makes a node.
  void PlaceNode(QPoint at, Qt::MouseButton button, QTreeWidgetItem* treeNode);
  // Hides (false) or shows (true) every alarmed node: the owner's blink.
  void BlinkAlarmNodes(bool shown);

  // Setters and state the host uses.
  void SetSelectedTool(QToolButton* button);
  void SetTextVisible(bool visible);
  bool TextVisible() const { return textVisible_; }
  void SetMapName(const QString& name);
  QString MapName() const { return mapName_; }
  void SetPageShown(bool shown);
  int NodeCount() const;                // device nodes
  const TSiteInfo* NodeByIndex(int i) const;  // device nodes only
  const std::vector<TSiteInfo>& Nodes() const { return nodes_; }
  void RepaintPicture();
  bool Modified() const { return modified_; }
  void SetModified(bool m) { modified_ = m; }
  bool ViewOnly = true;
  bool CameraTreeMode = false;
  int MapId() const { return mapId_; }
  void SetMapId(int id);
  int ParentMap() const { return parentMap_; }
  bool Alarming() const { return alarming_; }
  QString PictureFile() const { return QString::fromStdString(pictureFile_); }
  bool HasPicture() const;
  // Why the page has no picture to save with or place nodes on ("" when it
  // has one): none was chosen, or the one the map names cannot be read.
  std::string NoPictureReason() const;
  QSize PictureSize() const;
  QWidget* Picture() const;
  QScrollArea* ScrollBox() const { return scroll_; }
  QMenu* PopupMenu() const { return menu_; }
  QWidget* SelectedControl() const { return selected_; }
  QPushButton* BackButton() const { return back_; }
  std::vector<QPixmap> NodeImages;   // node pictures
  std::vector<QPixmap> AlarmImages;  // not set by any host
  unsigned DefaultFontColor = 255;
  std::int64_t DefaultBackColor = 0;
  std::array<QObject*, kMaxMapPages + 1> PageTable{};  // 0: the host form; 1-24: pages by map id
  QToolButton* NormalTool = nullptr;                   // pressed again by a right click
  QPointer<QTreeWidget> CameraTree;                    // drops of its nodes place cameras

  std::function<void(int nodeType, int nodeId)> OnNodeDblClick;
  std::function<void(int nodeType, int nodeId)> OnAlarmCleared;
  std::function<void(int mapIndex, int nodeId)> OnNodeProperties;
  std::function<void(int mapIndex, int nodeId)> OnNodeDeleted;
  std::function<bool(TEMapObj*, int mapId, QTreeWidgetItem* treeNode, int newNodeId)> OnNodeAdding;
  std::function<void(TEMapObj*, int mapId, int nodeId)> OnNodeAdded;
  std::function<bool()> OnConfirmDeleteAll;
  std::function<void(int mapIndex, int nodeId)> OnSelect;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildView(const QString& mapName);
  bool FromCameraTree(const QDropEvent* e) const;
  void FreeNodes();
  void Wire(QWidget* control);
  TSiteInfo* InfoOf(QWidget* control);
  void RemoveNode(QWidget* control);
  void StartAlarmDisplay();
  void EndAlarmDisplay();
  void UpdateTabCaption();
  void OnMenuAboutToShow();
  void Drop(QWidget* control, QPoint at);
  void EditLabel(QLabel* label);
  void Rename();
  void Back();

  QPointer<QTabWidget> tabs_;
  QPointer<QWidget> sheet_;
  QPointer<QToolBar> toolbar_;
  HWND owner_;
  QString mapName_;
  std::string pictureFile_;  // full path of the background picture
  std::string pictureFault_;  // why it did not load, when it did not
  std::string saveFault_;
  std::string keptAs_;
  std::string mapFile_;
  std::string damagedFile_;  // a map file that did not load, kept aside before it is saved over
  QScrollArea* scroll_ = nullptr;
  QLabel* picture_ = nullptr;
  QPushButton* back_ = nullptr;
  QFrame* frame_ = nullptr;
  QMenu* menu_ = nullptr;
  std::vector<TSiteInfo> nodes_;
  QPointer<QWidget> selected_;
  bool modified_ = false;
  bool loaded_ = false;
  bool alarming_ = false;
  bool textVisible_ = true;
  int mapId_ = 0;
  int parentMap_ = -1;
  std::mutex loadLock_;
  std::unique_ptr<emap::TAlarmThread> blink_;
  // A node being dragged in edit mode, and the panning press point in view mode.
  QPointer<QWidget> dragging_;
  QPoint dragOffset_;
  bool panning_ = false;
  QPoint panFrom_;
};

// Texts of the page's popup menu, item 0 to 7 ("-" separators).
extern const std::array<const char*, 8> kMapMenuCaptions;
