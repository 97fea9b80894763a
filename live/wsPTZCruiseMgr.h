#pragma once
// The cruise track editor: the 16 tracks of one camera, the points of the
// selected track (preset and dwell), a picker of the 255 presets, copy and
// paste of points, reordering by dragging, and track names. Changes live in
// memory until "OK" saves all 16 tracks.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "live/unPTZCore.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TQyLabel;
class TSpinEdit;

class TfrmPTZCruiseMgr : public QDialog {
 public:
  // The confirmation box (OK answers true); tests answer it.
  static inline std::function<bool(const std::string& text)> Confirm;

  explicit TfrmPTZCruiseMgr(QWidget* owner = nullptr);
  ~TfrmPTZCruiseMgr() override;

  std::string Host;
  int Channel = 0;
  TCruiseMgr& Manager() { return *manager_; }

  QTreeWidget* lvGroup;
  QTreeWidget* lvCamera;
  QFrame* pnPointCfg;
  QListWidget* chklstPoint;
  TSpinEdit* seTime;
  QPushButton *btnPointOK, *btnPointCancel;
  QFrame* pnGroup;
  QLineEdit* edGroupName;
  QLabel* lbCruiseNo;
  TQyLabel *lbGroupOK, *lbGroupCancel;
  TQyLabel *lbSelectAll, *lbSelectNone, *lbPointNone;
  QLabel *lbGroup, *lbCount;
  QAction *actAdd, *actDelete, *actClear, *actCopy, *actPaste, *actModify, *actClearGroup, *actAddGroup;
  QPushButton *btnOK, *btnCancel;

  void lvGroupClick();
  // The drop of a point row onto another row of the point list.
  void MoveRow(int from, int to);

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TCruiseNode* SelectedTrack() const;
  void AddPointRow(TCruisePoint* point, bool checked = false);
  void RefreshCount();
  void OpenPicker();
  void PickerOK();
  void DeletePoints();
  void ClearPoints();
  void CopyPoints();
  void PastePoints();
  void OpenNameEditor(bool modify);
  void NameOK();
  void ClearTracks();
  void Tick(bool on);
  void PlacePicker();
  bool Ask(const std::string& text);

  std::unique_ptr<TCruiseMgr> manager_;
  std::vector<TCruisePoint> copied_;  // the copy list
  bool loaded_ = false;
};
