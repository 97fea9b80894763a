#pragma once
// The local player's search panel, docked in the main window's left column
// while the playback page shows: a month calendar for the day, the record
// type, the search type and the search button.
#include <QWidget>
#include <functional>

#include "compat/datetime.h"

class QComboBox;
class QLabel;
class QToolBar;
class TImgBtn;
class TQyCalendar;

class TfrmPlayerTool : public QWidget {
 public:
  // Record type indexes: 0 all, 1 plan, 2 handle, 3 motion, 4 alarm, 5 the
  // events kept in the second index.
  static constexpr int kEventRecord = 5;

  explicit TfrmPlayerTool(QWidget* parent = nullptr);
  ~TfrmPlayerTool() override;

  TDateTime GetSearchDate() const;
  int GetRecType() const;

  void btnSearchFileClick();
  void cmbSearchTypeChange();

  QWidget* clbrPTZ;
  TImgBtn* btnPTZ;
  QWidget* pnSearch;
  QWidget* pnCad;
  QLabel* lbtoolBar;
  QLabel* lbRecType;
  QComboBox* cmbRecType;
  QLabel* lb4;
  QComboBox* cmbSearchType;
  TImgBtn* btnSearchFile;
  QLabel* lbFileCount;
  TQyCalendar* Calendar;
  std::function<void(QObject* sender)> OnSearch;

 protected:
  // The calendar and the boxes take the column's width, and the search
  // button keeps its distance from the right edge, whatever width the
  // column it is docked in has.
  void resizeEvent(QResizeEvent* event) override;
};
