#pragma once
// The picker dialog: a tree of the whole file system with its folders and
// the files of the chosen type, opened at the user's home folder, and a
// preview of the chosen picture.
#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <vector>

#include "libs/pathpick/PickFilter.h"

class QComboBox;
class QFileSystemModel;
class QFrame;
class QLabel;
class QPushButton;
class QTreeView;

namespace pathpick {

class TypeFilterModel;

class TfrmMain : public QDialog {
 public:
  static constexpr int kNarrowWidth = 278;
  static constexpr int kWideWidth = 696;
  static constexpr int kHeight = 420;

  // language 0: English texts; any other: Chinese.
  TfrmMain(QWidget* owner, const QString& filter, bool preview, int language);

  bool Preview() const { return preview_; }
  void SetPreview(bool on);
  // The full path of the chosen folder or file; empty with none.
  QString SelectedPath() const;
  // Chooses the item of path in the tree (the tests' and the caller's way
  // of putting the cursor on an item).
  bool SelectPath(const QString& path);
  // The tree's item of path (invalid when the tree has none).
  QModelIndex ItemOf(const QString& path) const;
  // The size line under the preview, and whether a picture shows.
  QString SizeText() const;
  bool HasPicture() const;

  QTreeView* stvMain = nullptr;
  QComboBox* cmbFilter = nullptr;
  QLabel* lblType = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnAdv = nullptr;
  QFrame* pn1 = nullptr;
  QLabel* imgMain = nullptr;
  QLabel* pn2 = nullptr;

  void accept() override;

 private:
  void TypeChanged(int index);
  void SelectionChanged();
  void OpenAt(const QString& folder);
  void ScrollToOpening(const QModelIndex& grown);
  void ShowPicture(const QString& path);
  QString Text(const char* english, const char* chinese) const;
  void Warn(const QString& text);

  QFileSystemModel* files_ = nullptr;
  TypeFilterModel* shown_ = nullptr;
  std::vector<FileType> types_;
  bool preview_ = false;
  int language_ = 1;
  bool hasPicture_ = false;
  QString opening_;  // the folder the tree opened at
};

}  // namespace pathpick
