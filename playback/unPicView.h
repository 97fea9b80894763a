#pragma once
// The picture manager: lists the snapshots of the picture index by host,
// time range and type, previews one (small, enlarged, at its own size,
// panned), deletes the ticked ones (row and file) and copies them elsewhere.
#include <QDialog>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>

#include "compat/wintypes.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QTimeEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TImageIndex;

class TfrmPicView : public QDialog {
 public:
  // Brings the form to the front.
  static constexpr UINT WM_SHOWFRONT = 2024;
  // Columns of lvImage.
  enum Column { colNo, colGNO, colHost, colChannel, colTime, colType, colFile, colGUID, colCount };
  // The busy window shows for searches above this many pictures, the
  // progress window for deletions above this many.
  static constexpr int kQuietSearch = 20;
  static constexpr int kQuietDelete = 10;

  explicit TfrmPicView(QWidget* owner = nullptr);
  ~TfrmPicView() override;

  void spSearchFileClick();
  void Search(bool quiet);
  void SelectRow(int row);
  void btnPriorClick();
  void btnNextClick();
  void DeleteTicked();
  void SaveTicked();
  void SelectAll(bool tick);
  void ToggleEnlarged();
  void OriginalSize();
  void BringToFront();
  bool Enlarged() const { return enlarged_; }
  // The rows ticked, from the last to the first.
  QList<QTreeWidgetItem*> TickedRows() const;

  QTreeWidget* lvImage;
  QWidget* pnImgPreview;
  QLabel* lbNoPicture;
  QWidget* ScrollBox1;
  QLabel* imgPreview;
  QWidget* pnSearch;
  QComboBox* cmbDVRIPAddr;
  QDateEdit* dpSelDate;
  QTimeEdit* dpSelTime;
  QDateEdit* dpSelDate1;
  QTimeEdit* dpSelTime1;
  QComboBox* cmbRecType;
  QPushButton* spSearchFile;
  QLabel* lbFileCount;
  QWidget* tlbMain;
  QToolButton *btnSelectNone, *btnSelectAll, *btnPrior, *btnNext, *btnDelete, *btnOriginal, *btnAbout,
      *btnSaveAs, *btnExit;
  QLabel* pnPicProp;
  QMenu* pmImage;
  std::unique_ptr<TImageIndex> ImageIndex;
  // The folder several ticked pictures are saved to ("" when none is
  // chosen); the folder picker unless a test answers it.
  static inline std::function<std::string()> AskSaveFolder;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildControls();
  void PlacePreview();
  void ShowNoPicture();
  void CentrePicture();
  QRect SmallPreviewBounds() const;
  bool PictureShown() const;

  bool enlarged_ = false;
  bool panning_ = false;
  QPoint panStart_;
  bool searching_ = false;
  QString appTitle_;  // the application's title before the manager took it
};
