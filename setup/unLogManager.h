#pragma once
// The log page of the main window: the operation or alarm log by time range,
// sub-type and user, the login count of every account, and the rows shown
// exported to a CSV file. Every value of a query reaches the database as a
// bound parameter (TLogFile).
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "core/LogCore.h"

class QComboBox;
class QDateEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;
class TLogClass;
struct TUser;
class TUserMgr;

class TfrmLogManager : public QWidget {
 public:
  // The save dialog (proposed name in, chosen path out, empty when
  // cancelled), the timed prompt and the balloon; tests answer them.
  static inline std::function<QString(QWidget* owner, const QString& proposed)> SaveFileName;
  static inline std::function<void(const std::string& text, int seconds)> Prompt;
  static inline std::function<void(const std::string& text, QWidget* control)> Balloon;

  // The logs and the accounts belong to the main window; user is the
  // logged-in account whose role enables "Search" and "Export Data".
  TfrmLogManager(TLogClass* operationLog, TLogClass* alarmLog, TUserMgr* users, TUser* user,
                 QWidget* parent = nullptr);

  void FormCreate();
  void FormShow();
  void rgLogTypeClick();
  void btnSearchClick();
  void btnCountClick();
  void btnExportClick();

  // The query the controls describe, and the log it goes to.
  TLogQuery QueryOfControls() const;
  bool AlarmChosen() const;
  // The file name the export proposes.
  std::string ProposedExportName() const;
  // The list as CSV text: a header line of quoted captions, then per row
  // its caption as it stands and the other columns quoted; CR LF.
  std::string ListAsCsv() const;
  // Logins of c matching entries: each login writes one in and one out.
  static int LoginNumber(int entries) { return (entries + 1) / 2; }
  void SetRange(TDateTime from, TDateTime to);

  QDateEdit* dpSelDate;
  QTimeEdit* dpSelTime;
  QDateEdit* dpSelDate1;
  QTimeEdit* dpSelTime1;
  QRadioButton* rbOperation;
  QRadioButton* rbAlarm;
  QComboBox* cmbSubType;
  QComboBox* cmbUser;
  QPushButton* btnSearch;
  QPushButton* btnCount;
  QPushButton* btnExport;
  QPushButton* btnClose;
  QTreeWidget* lvLogData;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void SetColumns(const std::vector<const char*>& captions);
  TDateTime From() const;
  TDateTime To() const;

  TLogClass* operationLog_;
  TLogClass* alarmLog_;
  TUserMgr* users_;
  TUser* user_;
};
