/*
 * Lays out a calendar, two choice boxes and a search button, and hands the search itself to
 * whoever sets OnSearch. That callback gets the panel as sender and can read the day and type back
 * through GetSearchDate and GetRecType. Both box choices live in the parameter store: the
 * constructor reads them once, the record type is written after a search and the search type
 * whenever its index changes. The constructor fills and translates the boxes before it selects a
 * stored index, and connects the change handler last.
 */
#include "playback/unPlayerTool.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "components/QyCalendar.h"
#include "components/QyGraphics.h"
#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "core/ParamStore.h"

namespace {

constexpr TColor kSkyBlue = 0xF0CAA6;

}  // namespace

TfrmPlayerTool::TfrmPlayerTool(QWidget* parent) : QWidget(parent) {
  resize(244, 366);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);

  // The title tab.
  clbrPTZ = new QWidget(this);
  clbrPTZ->setFixedHeight(26);
  clbrPTZ->setAutoFillBackground(true);
  btnPTZ = new TImgBtn(clbrPTZ);
  btnPTZ->SetStyle(TButtonStyle::bsCheck);
  btnPTZ->SetCaption(QStringLiteral("Player"));
  btnPTZ->setGeometry(2, 1, 72, 24);
  btnPTZ->SetDown(true);

  pnSearch = new QWidget(this);
  lbtoolBar = new QLabel(QStringLiteral("Video Player"), pnSearch);
  QFont bold = lbtoolBar->font();
  bold.setBold(true);
  lbtoolBar->setFont(bold);
  lbtoolBar->setStyleSheet(QStringLiteral("color: blue"));
  lbtoolBar->setGeometry(8, 4, 160, 20);
  btnSearchFile = new TImgBtn(pnSearch);
  btnSearchFile->setFixedSize(32, 32);
  btnSearchFile->setToolTip(QStringLiteral("Search files"));
  btnSearchFile->setCursor(Qt::PointingHandCursor);
  btnSearchFile->SetCaption(QStringLiteral("Search"));
  pnCad = new QWidget(pnSearch);
  pnCad->setGeometry(8, 28, 226, 220);
  auto* cadLayout = new QVBoxLayout(pnCad);
  cadLayout->setContentsMargins(0, 0, 0, 0);
  lbRecType = new QLabel(QStringLiteral("Record Type:"), pnSearch);
  cmbRecType = new QComboBox(pnSearch);
  lb4 = new QLabel(QStringLiteral("Search Type:"), pnSearch);
  cmbSearchType = new QComboBox(pnSearch);
  lbFileCount = new QLabel(pnSearch);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(clbrPTZ);
  layout->addWidget(pnSearch, 1);

  // 1. The calendar.
  Calendar = new TQyCalendar(pnCad);
  cadLayout->addWidget(Calendar);
  Calendar->SetShowCnTitleDate(false);
  Calendar->SetShowBackYearMonth(false);
  Calendar->SetColor(kSkyBlue);
  Calendar->SetTitleColor(kSkyBlue);
  Calendar->SetWeekColor(kSkyBlue);
  Calendar->SetBottomColor(kSkyBlue);
  Calendar->SetWeekendColor(clFuchsia);
  Calendar->SetColorUserDate(clLime);
  // The calendar opens on today, so a search made without picking a day covers today.
  Calendar->SetDate(Date());
  Calendar->show();

  // 2. The boxes.
  for (const char* item : {"[All]", "Plan Record", "Handle Record", "Move Record", "Alarm Record", "Event Record"})
    cmbRecType->addItem(QString::fromStdString(Translate(item)));
  for (const char* item : {"Auto", "Record Server"}) cmbSearchType->addItem(QString::fromStdString(Translate(item)));
  // 3.
  lbFileCount->clear();
  // 4. Lunar dates are for Simplified Chinese only.
  if (LanguageIndex != 0) {
    // This runs after the general settings above, so it has the last word for the other languages.
    Calendar->SetIsChinese(false);
    Calendar->SetShowTodayBtn(false);
    Calendar->SetShowCnTitleDate(false);
  }
  TranslateControl(this);
  // 7. The stored choices; an index the box lacks leaves it unselected.
  cmbRecType->setCurrentIndex(0);
  cmbSearchType->setCurrentIndex(0);
  const int recType = ReadParamInt("PlaySearchRecType", 0);
  // The box holds six entries, so 0 to 5 are accepted; a stored 6 or -1 selects nothing.
  cmbRecType->setCurrentIndex(recType >= 0 && recType < cmbRecType->count() ? recType : -1);
  const int searchType = ReadParamInt("SearchType", 0);
  cmbSearchType->setCurrentIndex(searchType >= 0 && searchType < cmbSearchType->count() ? searchType : -1);
  // The user can't alter this box, so its index changes only when code sets it.
  cmbSearchType->setEnabled(false);

  // Layout of the search panel below the calendar.
  lbRecType->setGeometry(8, 256, 90, 22);
  cmbRecType->setGeometry(100, 256, 134, 22);
  lb4->setGeometry(8, 284, 90, 22);
  cmbSearchType->setGeometry(100, 284, 134, 22);
  btnSearchFile->move(202, 312);
  lbFileCount->setGeometry(8, 312, 180, 20);
  // The button, however wide its picture makes it, lies above the label beside it.
  btnSearchFile->raise();
  // Whatever the column it is docked in leaves, the search button stays whole.
  pnSearch->setMinimumHeight(btnSearchFile->geometry().bottom() + 8);

  btnSearchFile->OnClick = [this](QWidget*) { btnSearchFileClick(); };
  // Connected only after the stored index is restored, so that building the panel doesn't write
  // the setting back.
  connect(cmbSearchType, &QComboBox::currentIndexChanged, this, [this](int) { cmbSearchTypeChange(); });
}

TfrmPlayerTool::~TfrmPlayerTool() = default;

// At the design width of 244 the right edge is 234: the calendar panel gets 226, the boxes 134 and
// the button x 202, the same values the constructor sets. Only widths and the button's x change
// here; vertical positions stay as built.
void TfrmPlayerTool::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // As placed for the design width: the right edges 10 pixels in.
  const int right = width() - 10;
  pnCad->resize(right - pnCad->x(), pnCad->height());
  for (QComboBox* box : {cmbRecType, cmbSearchType}) box->resize(right - box->x(), box->height());
  btnSearchFile->move(right - btnSearchFile->width(), btnSearchFile->y());
}

TDateTime TfrmPlayerTool::GetSearchDate() const { return Calendar->Date(); }

// Gives -1 when no entry is selected, so callers must allow for that as well as 0 to 5.
int TfrmPlayerTool::GetRecType() const { return cmbRecType->currentIndex(); }

// The type is stored only after the callback returns, and it is stored even when no callback is
// set.
void TfrmPlayerTool::btnSearchFileClick() {
  if (OnSearch) OnSearch(this);
  WriteParamInt("PlaySearchRecType", cmbRecType->currentIndex());
}

void TfrmPlayerTool::cmbSearchTypeChange() { WriteParamInt("SearchType", cmbSearchType->currentIndex()); }
