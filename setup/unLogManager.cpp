/*
 * Lists operation or alarm log entries by time range, type and user, counts login records per
 * user, and exports the list as CSV. The constructor builds the controls and FormCreate fills
 * them. A search turns the controls into a TLogQuery, flushes the chosen log and walks its result
 * into rows, while a count puts one query per listed user to the operation log. Both fill the same
 * five-column list, and the export writes whatever rows that list holds, without asking the log
 * again.
 */
#include "setup/unLogManager.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "components/QyFonts.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/UserRole.h"

namespace {

// The order matters: after the "All" item a type's place in the combo box goes into the query as
// ST, so "Net" is 1, "Record" 2 and "Service" 12.
const char* const kOperationTypes[] = {"Net",         "Record", "PTZ",    "Device Setup", "Synchron time",
                                       "Preview",     "Matrix", "Video Setup", "User", "Audio",
                                       "Player",      "Service"};
// Numbered like the operation types, from "External Alarm" as 1 to "Exception" as 4.
const char* const kAlarmTypes[] = {"External Alarm", "Video Motion", "Video Lost", "Exception"};

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(const char* s) { return Q(Translate(s)); }

QDate DateOf(TDateTime t) {
  int y = 0, m = 0, d = 0;
  DecodeDate(t, y, m, d);
  return QDate(y, m, d);
}

// Milliseconds are dropped, since the time controls work in whole seconds.
QTime TimeOf(TDateTime t) {
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(t, h, n, s, ms);
  return QTime(h, n, s);
}

TDateTime Join(const QDate& date, const QTime& time) {
  return EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

// A value inside double quotes, inner quotes doubled.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Doubles inner quotes without enclosing the value: a"b becomes a""b. Quoted returns at least its
// two outer quotes, so an empty value safely gives an empty string.
std::string Doubled(const std::string& value) {
  const std::string quoted = Quoted(value);
  return quoted.substr(1, quoted.size() - 2);
}

// The small picture of a log level: a dot darker the higher the level.
QIcon LevelIcon(int level) {
  // Levels outside 0 to 3 take the nearest colour: 7 is drawn like 3, -1 like 0.
  static const QColor kColours[] = {QColor(160, 160, 160), QColor(60, 160, 60), QColor(40, 110, 200),
                                    QColor(220, 60, 40)};
  QPixmap pix(12, 12);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(kColours[std::clamp(level, 0, 3)]);
  p.setPen(Qt::NoPen);
  p.drawEllipse(2, 2, 8, 8);
  return QIcon(pix);
}

}  // namespace

TfrmLogManager::TfrmLogManager(TLogClass* operationLog, TLogClass* alarmLog, TUserMgr* users, TUser* user,
                               QWidget* parent)
    : QWidget(parent), operationLog_(operationLog), alarmLog_(alarmLog), users_(users), user_(user) {
  QFont face = QyFont(QString::fromUtf8("宋体"), 9);
  // The pixel size replaces the point size given above, so the text keeps 12 pixels whatever the
  // screen's resolution setting.
  face.setPixelSize(12);
  setFont(face);
  resize(913, 368);
  auto* outer = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* range = new QGroupBox(QStringLiteral("Time range:"), this);
  auto* rangeLayout = new QHBoxLayout(range);
  dpSelDate = new QDateEdit(range);
  dpSelTime = new QTimeEdit(range);
  dpSelDate1 = new QDateEdit(range);
  dpSelTime1 = new QTimeEdit(range);
  for (QDateEdit* d : {dpSelDate, dpSelDate1}) {
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
  }
  for (QTimeEdit* t : {dpSelTime, dpSelTime1}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  rangeLayout->addWidget(new QLabel(QStringLiteral("From:"), range));
  rangeLayout->addWidget(dpSelDate);
  rangeLayout->addWidget(dpSelTime);
  rangeLayout->addSpacing(8);
  rangeLayout->addWidget(new QLabel(QStringLiteral("To:"), range));
  rangeLayout->addWidget(dpSelDate1);
  rangeLayout->addWidget(dpSelTime1);
  bar->addWidget(range);

  auto* type = new QGroupBox(QStringLiteral("Log Type"), this);
  auto* typeLayout = new QHBoxLayout(type);
  rbOperation = new QRadioButton(QStringLiteral("Operation"), type);
  rbAlarm = new QRadioButton(QStringLiteral("Alarm"), type);
  auto* group = new QButtonGroup(type);
  group->addButton(rbOperation, 0);
  group->addButton(rbAlarm, 1);
  // Checked before the signal is connected below, so the type list is not filled from here;
  // FormCreate does that.
  rbOperation->setChecked(true);
  typeLayout->addWidget(rbOperation);
  typeLayout->addWidget(rbAlarm);
  bar->addWidget(type);

  auto* filter = new QGridLayout;
  cmbSubType = new QComboBox(this);
  cmbUser = new QComboBox(this);
  for (QComboBox* c : {cmbSubType, cmbUser}) {
    c->setMaxVisibleItems(16);
    c->setMinimumWidth(120);
  }
  filter->addWidget(new QLabel(QStringLiteral("Type:"), this), 0, 0);
  filter->addWidget(cmbSubType, 0, 1);
  filter->addWidget(new QLabel(QStringLiteral("User:"), this), 1, 0);
  filter->addWidget(cmbUser, 1, 1);
  bar->addLayout(filter);

  auto* buttons = new QVBoxLayout;
  btnSearch = new QPushButton(QStringLiteral("Search"), this);
  btnCount = new QPushButton(QStringLiteral("User Login Num"), this);
  btnExport = new QPushButton(QStringLiteral("Export Data"), this);
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->hide();
  auto* row1 = new QHBoxLayout;
  row1->addWidget(btnSearch);
  row1->addWidget(btnCount);
  buttons->addLayout(row1);
  buttons->addWidget(btnExport);
  bar->addLayout(buttons);
  bar->addStretch();
  outer->addLayout(bar);

  lvLogData = new QTreeWidget(this);
  lvLogData->setRootIsDecorated(false);
  lvLogData->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvLogData->setUniformRowHeights(true);
  lvLogData->setIconSize(QSize(12, 12));
  // The column count must be set before SetColumns, which fills titles up to that number.
  lvLogData->setColumnCount(5);
  SetColumns({"Type", "Time", "User", "Host", "Description"});
  lvLogData->header()->resizeSection(0, 70);
  lvLogData->header()->resizeSection(1, 150);
  lvLogData->header()->resizeSection(2, 120);
  lvLogData->header()->resizeSection(3, 130);
  outer->addWidget(lvLogData, 1);

  // One button's signal is enough: the two exclude each other, so each change of choice toggles
  // this one exactly once.
  connect(rbOperation, &QRadioButton::toggled, this, [this] { rgLogTypeClick(); });
  connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(btnCount, &QPushButton::clicked, this, [this] { btnCountClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  // Comes last because it fills and enables controls created above.
  FormCreate();
}

// Translates the captions given; columns beyond them keep their present title. A search or count
// passes four, so the fifth stays "Description" as the constructor set it.
void TfrmLogManager::SetColumns(const std::vector<const char*>& captions) {
  QStringList titles;
  for (const char* c : captions) titles << T(c);
  while (titles.size() < lvLogData->columnCount()) titles << lvLogData->headerItem()->text(titles.size());
  lvLogData->setHeaderLabels(titles);
}

void TfrmLogManager::FormCreate() {
  cmbSubType->clear();
  cmbSubType->addItem(T("All"));
  for (const char* t : kOperationTypes) cmbSubType->addItem(T(t));
  cmbUser->clear();
  cmbUser->addItem(T("All"));
  if (users_)
    for (const auto& u : users_->Users) cmbUser->addItem(Q(u->NAME));
  // Covers the whole of today, from midnight to 23:59:59.
  SetRange(Date(), Date() + EncodeTime(23, 59, 59, 0));
  TRole* role = user_ ? user_->Role : nullptr;
  // Without a user or a role, both searching and exporting stay disabled.
  btnSearch->setEnabled(role && role->HasRight(5, 1));
  btnExport->setEnabled(role && role->HasRight(5, 3));
  TranslateControl(this);
  cmbSubType->setCurrentIndex(0);
  cmbUser->setCurrentIndex(0);
}

void TfrmLogManager::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TfrmLogManager::FormShow() {
  // The column titles follow the language, whatever the last list showed.
  QStringList titles;
  // Works from the titles now in the header, not from a fixed list, because a search and a count
  // name the columns differently.
  for (int i = 0; i < lvLogData->columnCount(); ++i)
    titles << T(lvLogData->headerItem()->text(i).toStdString().c_str());
  lvLogData->setHeaderLabels(titles);
}

// Changes only the controls; the list stays as it is until the next search or count reads the
// range through From and To.
void TfrmLogManager::SetRange(TDateTime from, TDateTime to) {
  dpSelDate->setDate(DateOf(from));
  dpSelTime->setTime(TimeOf(from));
  dpSelDate1->setDate(DateOf(to));
  dpSelTime1->setTime(TimeOf(to));
}

TDateTime TfrmLogManager::From() const { return Join(dpSelDate->date(), dpSelTime->time()); }
TDateTime TfrmLogManager::To() const { return Join(dpSelDate1->date(), dpSelTime1->time()); }

bool TfrmLogManager::AlarmChosen() const { return rbAlarm->isChecked(); }

// Refills the types and goes back to the first item, because a position means something else in
// each log: 3 is "PTZ" for operations but "Video Lost" for alarms.
void TfrmLogManager::rgLogTypeClick() {
  cmbSubType->clear();
  cmbSubType->addItem(T("[All]"));
  if (AlarmChosen())
    for (const char* t : kAlarmTypes) cmbSubType->addItem(T(t));
  else
    for (const char* t : kOperationTypes) cmbSubType->addItem(T(t));
  cmbSubType->setCurrentIndex(0);
}

TLogQuery TfrmLogManager::QueryOfControls() const {
  TLogQuery q;
  q.MT = AlarmChosen() ? LOG_MT_ALARM : 0;
  // An empty combo box reports -1, which the cast would turn into 255; it is raised to 0, the
  // "All" position.
  q.ST = static_cast<std::uint8_t>(std::max(cmbSubType->currentIndex(), 0));
  // "All" is told by its position, not its text, which is translated and could equal a user's
  // name.
  if (cmbUser->currentIndex() > 0) q.User = cmbUser->currentText().toStdString();
  q.StartTime = From();
  q.EndTime = To();
  return q;
}

void TfrmLogManager::btnSearchClick() {
  SetColumns({"Type", "Time", "User", "Host"});
  // Cleared before the log is checked, so without a log the list ends up empty instead of keeping
  // old rows.
  lvLogData->clear();
  TLogClass* log = AlarmChosen() ? alarmLog_ : operationLog_;
  if (!log) return;
  // What is still queued belongs to the answer.
  log->Flush();
  int count = 0;
  std::unique_ptr<TLogResult> result = log->Query(QueryOfControls(), count);
  TLogRecord rec{};
  // Rows are gathered first and added in one call, which spares the view an update per row.
  QList<QTreeWidgetItem*> rows;
  while (log->Next(result.get(), rec)) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::number(rec.LEVEL));
    item->setIcon(0, LevelIcon(rec.LEVEL));
    item->setText(1, Q(FormatDateTime("yyyy-mm-dd hh:nn:ss", rec.DT)));
    // User, host and description are cut to 15, 32 and 100 characters. The export reads the list,
    // so it carries the shortened texts too.
    item->setText(2, Q(GetLogText(rec.USER)).left(15));
    item->setText(3, Q(GetLogText(rec.HOST)).left(32));
    item->setText(4, Q(GetLogText(rec.DESC)).left(100));
    rows << item;
  }
  lvLogData->addTopLevelItems(rows);
  // The result goes back to the log that made it, only after the last Next has read from it.
  log->FreeResult(result);
}

// Counts for every user in the combo box, skipping "All" at position 0. The time range applies,
// but the chosen log, type and user do not.
void TfrmLogManager::btnCountClick() {
  SetColumns({"Number", "Last Login Time", "User", "Login Number"});
  lvLogData->clear();
  if (operationLog_) operationLog_->Flush();
  for (int i = 1; i < cmbUser->count(); ++i) {
    auto* item = new QTreeWidgetItem(lvLogData);
    item->setText(0, QString::number(i));
    const std::string name = cmbUser->itemText(i).toStdString();
    item->setText(2, Q(name));
    TLogQuery q;
    q.MT = 0;
    // Type 1 is "Net" in the operation list.
    q.ST = 1;
    q.User = name;
    q.StartTime = From();
    q.EndTime = To();
    int count = 0;
    TDateTime newest = 0;
    // A missing log or a failed count still gives the user a row, with number 0, no time and the
    // failure text, and the loop goes on to the next user.
    if (!operationLog_ || !operationLog_->File->CountRecords(q, count, newest)) {
      item->setText(3, QStringLiteral("0"));
      item->setText(4, T("Statistics failure"));
      continue;
    }
    // The newest time is used only when records were found.
    item->setText(1, count > 0 ? Q(FormatDateTime("yyyy-mm-dd hh:nn:ss", newest)) : T("Not logged on"));
    item->setText(3, QString::number(LoginNumber(count)));
    item->setText(4, T("Have statistics"));
  }
}

// Built from the controls as they stand now, not as they were at the last search. Untranslated,
// operations for all of 5 March 2024 give OperationLog_240305_000000240305_235959.csv.
std::string TfrmLogManager::ProposedExportName() const {
  const std::string type = (AlarmChosen() ? rbAlarm : rbOperation)->text().toStdString();
  return type + Translate("Log") + "_" + FormatDateTime("yymmdd_hhnnss", From()) +
         FormatDateTime("yymmdd_hhnnss", To()) + ".csv";
}

// Writes the header, then the rows in list order, each line ended by CR LF. The first cell of a
// row is bare and the others are quoted, as in 2,"2024-03-05 10:00:00","bob","pc1","text".
std::string TfrmLogManager::ListAsCsv() const {
  std::string out;
  const QTreeWidgetItem* header = lvLogData->headerItem();
  for (int c = 0; c < lvLogData->columnCount(); ++c) {
    if (c > 0) out += ",";
    out += Quoted(header->text(c).toStdString());
  }
  out += "\r\n";
  for (int r = 0; r < lvLogData->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = lvLogData->topLevelItem(r);
    // The row's caption as the list view gives it, not enclosed.
    out += Doubled(item->text(0).toStdString());
    for (int c = 1; c < lvLogData->columnCount(); ++c) out += "," + Quoted(item->text(c).toStdString());
    out += "\r\n";
  }
  return out;
}

void TfrmLogManager::btnExportClick() {
  if (lvLogData->topLevelItemCount() == 0) {
    if (Balloon) Balloon(Translate("No export data!"), btnExport);
    else ShowBalloonBelow(Translate("No export data!"), btnExport, 5000);
    return;
  }
  const QString proposed = Q(ProposedExportName());
  QString path = SaveFileName ? SaveFileName(this, proposed)
                              : QFileDialog::getSaveFileName(this, QString(), proposed,
                                                             QStringLiteral("Export Files(*.csv)"));
  // An empty path means the dialog was cancelled, so nothing is written or reported.
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // Any other ending is replaced, not extended: a.b.txt becomes a.b.csv and list becomes list.csv,
  // while LIST.CSV stays as it is.
  if (info.suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) != 0)
    path = info.path() + "/" + info.completeBaseName() + ".csv";
  // Binary mode keeps the CR LF of the text as it is; text mode on Windows would add a second CR.
  std::ofstream file(path.toStdString(), std::ios::binary | std::ios::trunc);
  const std::string text = ListAsCsv();
  file << text;
  // Closed before the stream is tested, so an error in writing out the last buffered bytes counts
  // as a failure, as does a file that could not be opened.
  file.close();
  const std::string message = file ? "Export data success!" : "Export data failure!";
  if (Prompt) Prompt(Translate(message), 3);
  else ShowPromptBox(Translate(message), 3, 0, 0);
}
