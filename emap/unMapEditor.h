#pragma once
// The e-map window: one map page with its tool bar and the camera tree. In
// edit mode cameras are dragged from the tree onto the map; in view mode the
// map pans, a double click opens a camera's live video, and camera alarms
// show on the map. The setup hub embeds it as its map page; the main window
// opens it as a viewer when an alarm asks to show a camera on the map.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/wintypes.h"

class QAction;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDeviceManager;
class TEMapObj;
class TNetDVR;
class TRole;
class TSkinMenu;
struct TMapNode;

constexpr UINT WM_MAPRELOAD = 11024;

class TfrmMapEditor : public QWidget {
  Q_OBJECT
 public:
  // role: the logged-in user's role (nullptr: none of the editing rights).
  TfrmMapEditor(TDeviceManager* devices, const TRole* role, QWidget* parent = nullptr);
  ~TfrmMapEditor() override;

  void ShowCameraAlarm(const std::string& host, int port, int channel);
  void HideEditActions();
  // The folder data/Map/ below the program folder; the map file in it.
  static std::string MapFolder();
  static std::string MapFile();

  HWND Handle() const { return handle_; }
  TEMapObj* Page() const { return page_; }
  bool Modified() const { return modified_; }

  QTabWidget* pgcMap;
  QWidget* tsMap;
  QToolBar* tbMap;
  QAction *actNewMap, *actDelMap, *actMapFile, *actSaveMap, *actRefresh, *actChangeMapName, *btnSplit,
      *actEditorMode, *actHideTree, *actClearAlarm, *btnClose;
  QToolButton* ToolButton16;  // the palette's normal pointer
  QTreeWidget* tvCamera;

  // Opens a camera's live video (the popup video window); the host sets it.
  // device is nullptr when no device has the node's host and port.
  std::function<void(TNetDVR* device, int channel)> OpenVideo;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildActions();
  void ConnectPage();
  void LoadPictures();
  void RefreshNodeCaptions();
  void DeleteUnusedPictures();
  bool EditMode() const;
  void SetMapFile();
  void SaveMap();
  void ReloadMap();
  void EditorMode();
  void SetMapName();
  void HideTree();
  TNetDVR* FindDevice(const std::string& host, int port) const;
  // Whether channel is one of the device's; a node's channel that is not is
  // logged and skipped.
  bool ChannelInRange(const TMapNode& node, const TNetDVR& device, int channel) const;

  TDeviceManager* devices_;
  const TRole* role_;
  std::unique_ptr<TSkinMenu> skin_;
  TEMapObj* page_ = nullptr;
  bool modified_ = false;
  HWND handle_ = nullptr;
};
