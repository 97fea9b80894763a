/*
 * Draws and runs a one-month calendar with lunar texts, plus a delayed hint window for the day
 * under the mouse. LayoutCells fills six rows of seven day cells from date_, while UpdateGeometry
 * alone sets their rectangles, so a resize keeps the texts and a new month keeps the layout. Mouse
 * and key events change date_ and the cell flags and then ask for a repaint, which renders the
 * whole calendar from that state. selected_ and hot_ point into the cell array, so they are
 * cleared whenever the cells are filled again.
 */
#include "components/QyCalendar.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "components/DxCnCalendar.h"
#include "components/QyFonts.h"
#include "compat/encoding.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// A rectangle from its left, top, right and bottom edges (right and bottom
// outside), as the calendar's geometry is given.
QRect Ltrb(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

constexpr TColor kSelectedBegin = 0x74E2D0, kSelectedEnd = 0x4AC3A7;
constexpr TColor kTodayLight = 0xFAFAFA, kTodayDark = 0xC4C2C2, kTodayFrame = 0x9C9C9C;

// Byte capacities of the cells' text fields.
constexpr std::size_t kCnYearBytes = 6, kCnMonthBytes = 4, kCnDayBytes = 4, kGanZhiBytes = 6, kAnimalBytes = 4;
constexpr std::size_t kLongTextBytes = 255, kConstellationBytes = 10;

// The colours run from top to bottom; callers swap the two to make a button look pressed.
void FillGradient(QPainter& p, const QRect& r, TColor top, TColor bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, ToQColor(top));
  g.setColorAt(1, ToQColor(bottom));
  p.fillRect(r, g);
}

void Frame(QPainter& p, const QRect& r, TColor color) {
  p.setPen(ToQColor(color));
  p.setBrush(Qt::NoBrush);
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the size is cut
  // by one to keep the right and bottom lines inside r.
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

// The sample joins a Chinese character with a letter that has a descender, so the height suits
// both kinds of text.
int TextHeight(const QFont& font) { return QFontMetrics(font).boundingRect(QStringLiteral("试y")).height(); }

// The picture placed on a white canvas of size, as Center and Stretch say:
// centred; scaled to fit keeping its aspect and centred; scaled to fit at
// the top left; or at the top left as it is.
QImage PlacedPicture(const QImage& picture, const QSize& size, bool center, bool stretch) {
  QImage canvas(size, QImage::Format_RGB32);
  // Parts the picture does not cover stay white, and BlendPicture mixes that white in as well
  // unless white is the transparent colour.
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  if (stretch) {
    // A 200 x 100 picture on a 300 x 300 canvas becomes 300 x 150 and, when centred, starts at (0,
    // 75).
    const QSize fitted = picture.size().scaled(size, Qt::KeepAspectRatio);
    const QPoint at = center ? QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2)
                             : QPoint(0, 0);
    p.drawImage(QRect(at, fitted), picture);
  } else if (center) {
    p.drawImage(QPoint((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2), picture);
  } else {
    p.drawImage(QPoint(0, 0), picture);
  }
  return canvas;
}

// Blends alpha percent of the placed picture into drawing, leaving out the
// pixels of the picture's top-left colour (its transparent colour).
void BlendPicture(QImage& drawing, const QImage& picture, bool center, bool stretch, int alpha) {
  // A null picture has no pixel (0, 0) to read below, so the drawing is left as it is.
  if (picture.isNull()) return;
  const QImage placed = PlacedPicture(picture, drawing.size(), center, stretch);
  // Taken from the picture itself, because the corner of the placed canvas may be white margin.
  const QRgb transparent = picture.pixel(0, 0);
  // The loop reads and writes scan lines as 32-bit QRgb values, so the format must be a 32-bit
  // one.
  drawing = drawing.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < drawing.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(drawing.scanLine(y));
    const auto* in = reinterpret_cast<const QRgb*>(placed.constScanLine(y));
    for (int x = 0; x < drawing.width(); ++x) {
      // The mask drops the top byte, so that just red, green and blue are compared.
      if ((in[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) continue;
      // With alpha 25, a drawing value of 200 and a picture value of 100 give (75 * 200 + 25 *
      // 100) / 100 = 175. Alpha 0 keeps the drawing and 100 replaces it.
      auto mix = [&](int d, int s) { return ((100 - alpha) * d + alpha * s) / 100; };
      out[x] = qRgb(mix(qRed(out[x]), qRed(in[x])), mix(qGreen(out[x]), qGreen(in[x])),
                    mix(qBlue(out[x]), qBlue(in[x])));
    }
  }
}

}  // namespace

// The capacity counts GB18030 bytes, not UTF-8 bytes: a field of 4 has room for two common Chinese
// characters of two bytes each, although they take six bytes in the UTF-8 result.
std::string CellText(const std::string& text, std::size_t capacity) {
  return compat::Gb18030ToUtf8(compat::Gb18030Cut(text, capacity));
}

// Fills the texts alone; the date, day number, flags, rectangle and reminder list are set by
// LayoutCells and UpdateGeometry.
void TDateCell::SetTexts(const TDxCalendarInfo& info) {
  CnYear = CellText(info.LunarYearText, kCnYearBytes);
  CnMonth = CellText(info.LunarMonthText, kCnMonthBytes);
  CnDay = CellText(info.LunarDayText, kCnDayBytes);
  GzYear = CellText(info.YearGanZhi, kGanZhiBytes);
  GzMonth = CellText(info.MonthGanZhi, kGanZhiBytes);
  GzDay = CellText(info.DayGanZhi, kGanZhiBytes);
  Animal = CellText(info.ZodiacText, kAnimalBytes);
  Era = CellText(info.EraText, kLongTextBytes);
  SolarTerm = CellText(info.SolarTermText, kLongTextBytes);
  CnFestival = CellText(info.LunarFestivalText, kLongTextBytes);
  Festival = CellText(info.FestivalText, kLongTextBytes);
  Memorial = CellText(info.ObservanceText, kLongTextBytes);
  Constellation = CellText(info.ConstellationText, kConstellationBytes);
}

TQyCalendarGeometry CalendarGeometry(int width, int height, int titleH, int btmH) {
  TQyCalendarGeometry g;
  // The two pixels left free at each side hold the frame that PaintDays draws around the grid.
  g.Grid = Ltrb(2, titleH, width - 2, height - btmH);
  const int arrowTop = (titleH - 24) / 2;
  g.PrevYear = Ltrb(5, arrowTop, 29, arrowTop + 24);
  g.PrevMonth = Ltrb(30, arrowTop, 42, arrowTop + 24);
  // The right-hand arrows mirror the left-hand ones: 30 to 42 from the left edge becomes 42 to 30
  // from the right.
  g.NextMonth = Ltrb(width - 42, arrowTop, width - 30, arrowTop + 24);
  g.NextYear = Ltrb(width - 29, arrowTop, width - 5, arrowTop + 24);
  // Centres the 19 pixel high button in the bottom strip: with height 300 and btmH 25 it starts at
  // 275 + 3 = 278.
  const int todayTop = height - btmH + (btmH - 19) / 2;
  g.TodayBtn = Ltrb(5, todayTop, 45, todayTop + 19);
  return g;
}

// firstWeekDay counts from 1 for the leftmost column. If it is 4, row 1 column 3 gives 0 + 3 - 3 +
// 1 = 1, and column 2 gives 0, which becomes -1 for a blank cell. Six rows are enough: with
// firstWeekDay 7, day 31 falls in row 6, column 1.
int CellDay(int row, int column, int firstWeekDay, int days) {
  const int day = 7 * (row - 1) + column - (firstWeekDay - 1) + 1;
  return day < 1 || day > days ? -1 : day;
}

// Row 0 is the weekday header and rows 1 to 6 hold the days. The last column and last row take up
// what the integer divisions leave over: at a client width of 313 the grid is 309 wide, columns
// are 44 wide, and column 6 runs from 266 to 311, which makes it 45.
QRect CellRect(const QRect& grid, int weekH, int clientWidth, int row, int column) {
  const int gridBottom = grid.y() + grid.height();
  const int rowH = (grid.height() - weekH) / 6;
  const int colW = grid.width() / 7;
  const int left = grid.x() + column * colW;
  const int right = column == 6 ? clientWidth - 2 : left + colW;
  if (row == 0) return Ltrb(left, grid.y(), right, grid.y() + weekH);
  const int top = grid.y() + weekH + (row - 1) * rowH;
  return Ltrb(left, top, right, row == 6 ? gridBottom : top + rowH);
}

// ---------------------------------------------------------------------------

TDxPopupControl::TDxPopupControl(QWidget* parent) : QWidget(parent) {}

TDxPopupControl::~TDxPopupControl() = default;

void TDxPopupControl::SetPopup(bool popup) {
  // Changing a window flag makes Qt hide the widget until it is shown again, so an unchanged value
  // must not get that far.
  if (popup_ == popup) return;
  popup_ = popup;
  setWindowFlag(Qt::Popup, popup);
}

// ---------------------------------------------------------------------------

TDxCalendarHint::TDxCalendarHint(TQyCalendar* calendar)
    : calendar_(calendar), window_(new TDxCalendarHintWindow(this)) {}

// The window is created without a Qt parent, so nothing else would delete it.
TDxCalendarHint::~TDxCalendarHint() { delete window_; }

QPixmap TDxCalendarHint::Render(const TDateCell& cell) {
  QImage image(Width, Height, QImage::Format_RGB32);
  const QRect r(0, 0, Width, Height);
  {
    // This painter has its own block because it must be finished before BlendPicture assigns a new
    // image to the same variable.
    QPainter p(&image);
    FillGradient(p, r, BackBeginColor, BackEndColor);
  }
  // A handler here takes over everything above the gradient: no background picture, texts or
  // bottom line are drawn after it.
  if (OnPaint) {
    QPainter p(&image);
    OnPaint(this, r, p, cell);
    return QPixmap::fromImage(image);
  }
  // Asked before the blend, since BackGround is read right after it.
  if (OnGetHintImage) OnGetHintImage(this, cell, BackGround);
  BlendPicture(image, BackGround.Image(), Center, Stretch, AlphaBlend);

  QPainter p(&image);
  p.setBrush(Qt::NoBrush);
  int y = 4;
  // Writes one wrapped paragraph and moves y below it, so the order of the calls is the order on
  // the hint. The font has to be set before measuring. A box 16 high written at y = 4 puts the
  // next one at 22.
  auto line = [&](const QString& text, const QFont& font, TColor color, Qt::Alignment align = Qt::AlignLeft) {
    p.setFont(font);
    p.setPen(ToQColor(color));
    const QRect box = p.boundingRect(QRect(6, y, Width - 12, Height), align | Qt::TextWordWrap, text);
    p.drawText(QRect(6, y, Width - 12, box.height()), align | Qt::TextWordWrap, text);
    y += box.height() + 2;
  };
  int year, month, day;
  DecodeDate(cell.Date, year, month, day);
  line(QString::asprintf("%04d年%02d月%02d日", year, month, day), QyFont(QStringLiteral("宋体"), 10, true),
       calendar_->CnTitleFontColor(), Qt::AlignHCenter);
  p.setPen(ToQColor(FrameColor));
  p.drawLine(6, y, Width - 6, y);
  y += 4;
  const QFont text = QyFont(QStringLiteral("宋体"), 9);
  const QFont heading = QyFont(QStringLiteral("宋体"), 9, true);
  if (!cell.Festival.empty()) line(QStringLiteral("节日： ") + Q(cell.Festival), text, clBlack);
  if (!cell.CnFestival.empty()) line(QStringLiteral("农历节日： ") + Q(cell.CnFestival), text, clBlack);
  // Unlike the two festival lines, this line and the next are written even when their text is
  // empty.
  line(QStringLiteral("24节气： ") + Q(cell.SolarTerm), text, calendar_->ColorcnSolarTerm());
  line(QStringLiteral("当前星座： ") + Q(cell.Constellation), text, calendar_->ColorBackXz());
  const TColor holiday = calendar_->ColorHoliday();
  // Two empty texts count as the same too, so a day with neither a festival nor a memorial gets no
  // memorial line.
  const bool sameTexts = Q(cell.Festival).compare(Q(cell.Memorial), Qt::CaseInsensitive) == 0;
  // The heading appears if at least one of the two lines below it will follow.
  if (!sameTexts || !cell.Era.empty()) line(QStringLiteral("其他历史信息： "), heading, holiday);
  if (!sameTexts) line(QStringLiteral("    纪念日： ") + Q(cell.Memorial), text, holiday, Qt::AlignHCenter);
  if (!cell.Era.empty()) line(QStringLiteral("    古代年号： ") + Q(cell.Era), text, holiday, Qt::AlignHCenter);
  line(QStringLiteral("自定义提醒： "), QyFont(QStringLiteral("宋体"), 10, true), calendar_->CustomDefineColor());
  if (cell.CustomDefInfoList.empty()) line(QStringLiteral("   无任何个人提醒信息"), text, calendar_->CustomDefineColor());
  for (const TCustomDefInfo* info : cell.CustomDefInfoList) {
    // Tested before each reminder, so a started one is written in full. With a Height of 200, a
    // reminder that would begin below y = 140 is replaced by dots, which leaves space for the
    // bottom line.
    if (y > Height - 60) {
      line(QStringLiteral("......."), text, calendar_->CustomDefineColor());
      break;
    }
    int h, mi, s, ms;
    DecodeTime(info->TriggerTime, h, mi, s, ms);
    line(QStringLiteral("  ") + Q(info->Title) + QStringLiteral(":"), text, calendar_->CustomDefineColor());
    line(QStringLiteral("    信息: ") + Q(info->Info), text, calendar_->CustomDefineColor());
    line(QStringLiteral("    触发时间: ") + QString::asprintf("%02d点%02d分", h, mi), text,
         calendar_->CustomDefineColor());
  }
  // The lambda leaves its last font and colour on the painter, so both are set again for the
  // bottom line.
  p.setFont(text);
  p.setPen(ToQColor(clBlack));
  // Fixed to the lower edge whatever y has reached; the lunar date and the year and month names
  // share it from opposite sides.
  const QRect bottom(6, Height - 20, Width - 12, 18);
  p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("农历：") + Q(cell.CnYear) + QStringLiteral("年") + Q(cell.CnMonth) + Q(cell.CnDay));
  p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter,
             Q(cell.GzYear) + Q(cell.Animal) + QStringLiteral("年  ") + Q(cell.GzMonth) + QStringLiteral("月"));
  return QPixmap::fromImage(image);
}

TDxCalendarHintWindow::TDxCalendarHintWindow(TDxCalendarHint* hint)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), hint_(hint) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  ShowTimer.setSingleShot(true);
  HideTimer.setSingleShot(true);
  ShowTimer.setInterval(500);   // the application's hint pause
  HideTimer.setInterval(2500);  // and its hint hide pause
  connect(&ShowTimer, &QTimer::timeout, this, [this] {
    // The offset of 16 keeps the window from opening right under the pointer. The extra 6 and 4
    // pixels give the hint picture the margins of 3 and 2 that paintEvent uses.
    setGeometry(cursor_.x() + 16, cursor_.y() + 16, hint_->Width + 6, hint_->Height + 4);
    show();
    update();
  });
  connect(&HideTimer, &QTimer::timeout, this, &TDxCalendarHintWindow::Disarm);
}

// Both timers start together, so with the default intervals the hint appears after 500 ms and goes
// at 2500 ms, in view for about two seconds. Arming again restarts both. The cell is copied, which
// lets the hint keep its texts when the calendar refills its cells.
void TDxCalendarHintWindow::Arm(const TDateCell& cell, const QPoint& cursor) {
  cell_ = cell;
  cursor_ = cursor;
  ShowTimer.start();
  HideTimer.start();
}

void TDxCalendarHintWindow::Disarm() {
  // Stopping the show timer matters as much as hiding, since a pending hint would otherwise still
  // pop up.
  ShowTimer.stop();
  HideTimer.stop();
  hide();
}

void TDxCalendarHintWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(3, 2, hint_->Render(cell_));
  Frame(p, rect(), hint_->FrameColor);
}

// ---------------------------------------------------------------------------

TQyCalendar::TQyCalendar(QWidget* parent) : TDxPopupControl(parent), hint_(new TDxCalendarHint(this)) {
  hint_->Active = false;
  titleFont_ = QyFont(QStringLiteral("宋体"), 16, true);
  cnTitleFont_ = QyFont(QStringLiteral("宋体"), 9);
  weekFont_ = QyFont(QStringLiteral("宋体"), 9, true);
  setFont(QyFont(QStringLiteral("宋体"), 9));
  // Without tracking, Qt sends move events just while a button is held, and neither hot arrows nor
  // hints would work.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Render fills the whole widget, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(313, 300);
  date_ = ::Now();
  for (int c = 0; c < 7; ++c) {
    // Header cells carry their column, 0 to 6, in Day. LayoutCells starts at row 1 and so leaves
    // them alone.
    cells_[0][c].IsHeader = true;
    cells_[0][c].Day = c;
  }
  Measure();
  // Called directly because Qt holds back the resize event of a widget that is not yet visible.
  UpdateGeometry();
  LayoutCells();
}

TQyCalendar::~TQyCalendar() = default;

// Caches the text heights that PaintTitle and PaintDays place their lines by; it has to run again
// after a font is changed.
void TQyCalendar::Measure() {
  titleTextH_ = TextHeight(titleFont_);
  cnTitleTextH_ = TextHeight(cnTitleFont_);
  bodyTextH_ = TextHeight(font());
}

// Writes nothing but rectangles, so dates, texts and the selection survive a change of size or
// strip height.
void TQyCalendar::UpdateGeometry() {
  geometry_ = CalendarGeometry(width(), height(), titleH_, btmH_);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) cells_[r][c].Rect = CellRect(geometry_.Grid, weekH_, width(), r, c);
}

void TQyCalendar::LayoutCells() {
  int year, month, day;
  DecodeDate(date_, year, month, day);
  shownYear_ = year;
  shownMonth_ = month;
  ++layoutCount_;
  const int firstWeekDay = DayOfWeek(EncodeDate(year, month, 1));
  const int days = DaysInMonth(year, month);
  // The cells these point to are about to be reset, and the selected one may end up elsewhere.
  selected_ = nullptr;
  hot_ = nullptr;
  for (int r = 1; r <= 6; ++r)
    for (int c = 0; c < 7; ++c) {
      TDateCell& cell = cells_[r][c];
      const QRect rect = cell.Rect;
      // Resetting the whole cell clears the old month's texts, flags and reminders. The rectangle
      // is carried over because it is not computed here.
      cell = TDateCell();
      cell.Rect = rect;
      cell.Day = CellDay(r, c, firstWeekDay, days);
      // A cell outside the month keeps Day at -1 and empty texts; painting and hit testing skip it
      // by that value.
      if (cell.Day < 0) continue;
      cell.Date = EncodeDate(year, month, cell.Day);
      cell.Selected = cell.Day == day;
      if (cell.Selected) selected_ = &cell;
      info_ = TDxCalendarInfo();  // a day past the lunar tables shows no stale texts
      // After the loop info_ still holds the last day of the month, and PaintTitle takes its lunar
      // year and month from there rather than from the selected day.
      FillCalendarInfo(info_, cell.Date);
      cell.SetTexts(info_);
      // The cell's date is a whole number, so the reminder's time of day is cut off before
      // comparing. Cells store plain pointers while customDefInfos_ keeps the objects, so a
      // reminder must live as long as a cell, or the hint's copy of one, lists it.
      for (const auto& info : customDefInfos_)
        if (std::floor(info->Date) == cell.Date) cell.CustomDefInfoList.push_back(info.get());
    }
}

void TQyCalendar::SetTitleH(int value) {
  // The same value again costs no repaint. A new one moves the grid, so the rectangles are
  // computed before the repaint is asked for.
  if (titleH_ == value) return;
  titleH_ = value;
  UpdateGeometry();
  update();
}

void TQyCalendar::SetBtmH(int value) {
  if (btmH_ == value) return;
  btmH_ = value;
  UpdateGeometry();
  update();
}

void TQyCalendar::SetWeekH(int value) {
  if (weekH_ == value) return;
  weekH_ = value;
  UpdateGeometry();
  update();
}

void TQyCalendar::SetCustomDefineColor(TColor value) {
  if (customDefineColor_ == value) return;
  customDefineColor_ = value;
  if (!customDefInfos_.empty()) update();
}

void TQyCalendar::SetTitleFont(const QFont& font) {
  titleFont_ = font;
  // The title block is centred by cached heights, which would otherwise still belong to the old
  // font.
  Measure();
  update();
}

void TQyCalendar::SetCnTitleFont(const QFont& font) {
  cnTitleFont_ = font;
  Measure();
  update();
}

void TQyCalendar::SetWeekFont(const QFont& font) {
  weekFont_ = font;
  Measure();
  update();
}

void TQyCalendar::SetBackGround(const TPicture& picture) {
  backGround_ = picture;
  update();
}

void TQyCalendar::SetUserDate(const QStringList& days) {
  userDate_ = days;
  update();
}

bool TQyCalendar::IsUserDate(TDateTime date) const {
  // The list holds whole day numbers as decimal text, so a date of 45292.75 matches the entry
  // "45292".
  return userDate_.contains(QString::number(static_cast<qint64>(std::trunc(date))));
}

// Within the shown month just the selection moves, which spares looking up the lunar texts again;
// another month fills the cells anew. OnChange comes last, when the date and the selection already
// agree.
void TQyCalendar::SetDate(TDateTime value) {
  // The time of day takes part in this comparison, so the same day at another time still counts as
  // a change.
  if (value == date_) return;
  int year, month, day;
  DecodeDate(value, year, month, day);
  date_ = value;
  if (year == shownYear_ && month == shownMonth_) {
    if (selected_) selected_->Selected = false;
    selected_ = nullptr;
    for (int r = 1; r <= 6; ++r)
      for (int c = 0; c < 7; ++c)
        if (cells_[r][c].Day == day) {
          cells_[r][c].Selected = true;
          selected_ = &cells_[r][c];
        }
  } else {
    LayoutCells();
  }
  update();
  if (OnChange) OnChange(this);
}

void TQyCalendar::MoveDate(int months) {
  int year, month, day;
  DecodeDate(date_, year, month, day);
  // Counting in months handles the turn of the year: January 2024 less one is 24287, which gives
  // year 2023 and remainder 11, so December.
  int total = year * 12 + (month - 1) + months;
  year = total / 12;
  month = total % 12 + 1;
  // A shorter month pulls the day back: 31 January 2024 plus one month becomes 29 February.
  day = std::min(day, DaysInMonth(year, month));
  TDateTime moved;
  // A result that cannot be encoded as a date leaves the calendar where it is.
  if (!TryEncodeDate(year, month, day, moved)) return;
  // Adds the old time of day back, since the encoded date is a whole number.
  SetDate(moved + (date_ - std::floor(date_)));
}

void TQyCalendar::TodayClick() {
  // OnChange goes out from here first, so the button's own handler finds the calendar already on
  // today.
  SetDate(::Now());
  if (OnTodayBtnClick) OnTodayBtnClick(this);
}

TQyCalendar::Arrow TQyCalendar::ArrowAt(const QPoint& pos) const {
  // The narrow month arrows take two pixels of slack on each side.
  if (geometry_.PrevYear.contains(pos)) return kPrevYear;
  // The slack overlaps the neighbouring year arrow by one pixel, and the order of the tests
  // settles it: x = 28 goes to the previous year, while x = width - 29 goes to the next month.
  if (geometry_.PrevMonth.adjusted(-2, -2, 2, 2).contains(pos)) return kPrevMonth;
  if (geometry_.NextMonth.adjusted(-2, -2, 2, 2).contains(pos)) return kNextMonth;
  if (geometry_.NextYear.contains(pos)) return kNextYear;
  return kNoArrow;
}

// Blank cells are passed over, so a point on one gives null just like a point outside the grid.
// The result points into the cell array and its contents change with the next LayoutCells.
TDateCell* TQyCalendar::DayCellAt(const QPoint& pos) {
  for (int r = 1; r <= 6; ++r)
    for (int c = 0; c < 7; ++c)
      if (cells_[r][c].Day > 0 && cells_[r][c].Rect.contains(pos)) return &cells_[r][c];
  return nullptr;
}

void TQyCalendar::SetHot(TDateCell* cell) {
  // Moving about within one cell ends here, so the hint timers keep running instead of starting
  // over with each mouse move.
  if (hot_ == cell) return;
  if (hot_) hot_->Hot = false;
  hot_ = cell;
  if (hot_) hot_->Hot = true;
  if (!hint_->Active) return;
  hint_->Window()->Disarm();
  // A day without lunar text gets no hint. The position comes from lastMouse_, which
  // mouseMoveEvent therefore stores before it calls this.
  if (hot_ && !hot_->CnDay.empty()) hint_->Window()->Arm(*hot_, mapToGlobal(lastMouse_));
}

void TQyCalendar::SetTodayCaption(const QString& caption) {
  if (caption == todayCaption_) return;
  todayCaption_ = caption;
  update();
}

void TQyCalendar::mouseMoveEvent(QMouseEvent* event) {
  lastMouse_ = event->position().toPoint();
  const bool todayHot = showTodayBtn_ && geometry_.TodayBtn.contains(lastMouse_);
  const Arrow arrow = ArrowAt(lastMouse_);
  // The comparison needs the old states, so it comes before the two assignments. Moving over the
  // days alone causes no repaint here.
  if (todayHot != todayHot_ || arrow != hotArrow_) update();
  todayHot_ = todayHot;
  hotArrow_ = arrow;
  SetHot(arrow == kNoArrow ? DayCellAt(lastMouse_) : nullptr);
}

void TQyCalendar::mousePressEvent(QMouseEvent* event) {
  hint_->Window()->Disarm();
  // This flag steers the pressed look in PaintArrow and PaintBottom; the branches below do not
  // test it.
  leftDown_ = event->button() == Qt::LeftButton;
  setFocus();
  const QPoint pos = event->position().toPoint();
  if (showTodayBtn_ && geometry_.TodayBtn.contains(pos)) {
    // A press on the button or an arrow is just remembered; mouseReleaseEvent acts on it.
    todayPressed_ = true;
  } else if (const Arrow arrow = ArrowAt(pos); arrow != kNoArrow) {
    pressedArrow_ = arrow;
  } else if (geometry_.Grid.contains(pos)) {
    TDateCell* cell = DayCellAt(pos);
    // Pressing the day that is already selected changes nothing and sends no OnChange.
    if (cell && cell != selected_) {
      if (selected_) selected_->Selected = false;
      cell->Selected = true;
      selected_ = cell;
      // The clicked day lies in the shown month, so the date is set without SetDate and its
      // search. The time of day is kept: 45292.25 moved to day 45300 becomes 45300.25.
      date_ = cell->Date + (date_ - std::floor(date_));
      if (OnChange) OnChange(this);
    }
  }
  update();
}

void TQyCalendar::mouseReleaseEvent(QMouseEvent* event) {
  leftDown_ = false;
  const QPoint pos = event->position().toPoint();
  const bool todayClicked = todayPressed_ && geometry_.TodayBtn.contains(pos);
  // The pressed states are copied and cleared before anything acts on them, because the actions
  // below call handlers, which should not find a button still marked as pressed.
  const Arrow arrow = pressedArrow_;
  todayPressed_ = false;
  pressedArrow_ = kNoArrow;
  update();
  // The today button, unlike the arrows, counts just when the mouse is released over it.
  if (todayClicked) TodayClick();
  // An arrow moves the date wherever the button is let go.
  switch (arrow) {
    case kPrevYear: MoveDate(-12); break;
    case kPrevMonth: MoveDate(-1); break;
    case kNextMonth: MoveDate(1); break;
    case kNextYear: MoveDate(12); break;
    case kNoArrow: break;
  }
}

void TQyCalendar::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press as well: a fast second
  // click on an arrow or the today button counts.
  mousePressEvent(event);
  // The press above has already selected a day under the pointer, so this test tells a double
  // click on a day from one on an arrow, the today button or a blank cell.
  if (selected_ && selected_->Rect.contains(event->position().toPoint()) && OnDblClick)
    OnDblClick(this, *selected_, selected_->CustomDefInfoList);
}

void TQyCalendar::leaveEvent(QEvent*) {
  lastMouse_ = QPoint(-1, -1);
  hotArrow_ = kNoArrow;
  todayHot_ = false;
  SetHot(nullptr);
  // SetHot returns early when no cell was hot, so the hint is put away here in its own right.
  hint_->Window()->Disarm();
  update();
}

void TQyCalendar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Whole days are added, so the time of day stays; a step across the month's edge makes SetDate
    // fill the cells anew.
    case Qt::Key_Left: SetDate(date_ - 1); break;
    case Qt::Key_Up: SetDate(date_ - 7); break;
    case Qt::Key_Right: SetDate(date_ + 1); break;
    case Qt::Key_Down: SetDate(date_ + 7); break;
    default: TDxPopupControl::keyPressEvent(event); return;
  }
}

void TQyCalendar::resizeEvent(QResizeEvent* event) {
  UpdateGeometry();
  TDxPopupControl::resizeEvent(event);
}

void TQyCalendar::paintEvent(QPaintEvent*) {
  buffer_ = Render();
  QPainter(this).drawPixmap(0, 0, buffer_);
}

// Builds the picture in layers. The title and weekday header come first, so the background picture
// is blended over them; the large year and month, the days, the bottom strip and the outer frame
// follow and stay unblended.
QPixmap TQyCalendar::Render() {
  QImage drawing(size(), QImage::Format_RGB32);
  {
    // As in the hint, this painter must end before BlendPicture assigns a new image.
    QPainter p(&drawing);
    p.fillRect(rect(), ToQColor(color_));
    PaintTitle(p);
    PaintHeader(p);
  }
  BlendPicture(drawing, backGround_.Image(), center_, stretch_, alphaBlend_);
  {
    QPainter p(&drawing);
    if (showBackYearMonth_) {
      const QRect& g = geometry_.Grid;
      const QRect upper(g.x(), g.y() + 6, g.width(), g.height() / 2);
      const QRect lower(g.x(), g.y() + g.height() / 2, g.width(), g.height() / 2);
      p.setFont(QyFont(QStringLiteral("Arial Black"), 48));
      p.setPen(ToQColor(colorBackYear_));
      p.drawText(upper, Qt::AlignCenter, QString::number(shownYear_));
      p.setFont(QyFont(QStringLiteral("Arial Black"), 90));
      p.setPen(ToQColor(colorBackMonth_));
      p.drawText(lower, Qt::AlignCenter, QString::number(shownMonth_));
    }
    PaintDays(p);
    PaintBottom(p);
    Frame(p, rect(), frameColor_);
  }
  return QPixmap::fromImage(drawing);
}

void TQyCalendar::PaintTitle(QPainter& p) {
  p.fillRect(Ltrb(0, 0, width(), titleH_), ToQColor(titleColor_));
  const QString title = isChinese_ ? QString::asprintf("%04d年%02d月", shownYear_, shownMonth_)
                                   : QString::asprintf("%04d-%02d", shownYear_, shownMonth_);
  // The lunar line is one of the Chinese texts the calendar leaves out for
  // other languages.
  const bool cnLine = showCnTitleDate_ && isChinese_;
  // The title and the optional lunar line, 4 pixels apart, are centred as one block. With titleH_
  // 50 and text heights 20 and 12, the block is 36 high, starts at 7, and the lunar line follows
  // at 31.
  const int block = cnLine ? titleTextH_ + 4 + cnTitleTextH_ : titleTextH_;
  const int top = (titleH_ - block) / 2;
  p.setFont(titleFont_);
  p.setPen(ToQColor(fontColor_));
  p.drawText(QRect(0, top, width(), titleTextH_), Qt::AlignHCenter | Qt::AlignVCenter, title);
  if (cnLine) {
    const QString cn = QStringLiteral("农历：") + Q(info_.LunarYearText) + QStringLiteral("年") +
                       Q(info_.LunarMonthText) + QStringLiteral(" 干支：") + Q(info_.YearGanZhi) +
                       QStringLiteral("年") + Q(info_.MonthGanZhi) + QStringLiteral("月");
    p.setFont(cnTitleFont_);
    p.setPen(ToQColor(cnTitleFontColor_));
    p.drawText(QRect(0, top + titleTextH_ + 4, width(), cnTitleTextH_), Qt::AlignCenter, cn);
  }
  PaintArrow(p, geometry_.PrevYear, true, true, kPrevYear);
  PaintArrow(p, geometry_.PrevMonth, true, false, kPrevMonth);
  PaintArrow(p, geometry_.NextMonth, false, false, kNextMonth);
  PaintArrow(p, geometry_.NextYear, false, true, kNextYear);
}

void TQyCalendar::PaintArrow(QPainter& p, const QRect& r, bool left, bool twin, Arrow which) {
  // Just the arrow under the mouse gets a background, so a held arrow loses its pressed look once
  // the pointer is dragged off it.
  if (hotArrow_ == which) {
    const bool held = leftDown_ && pressedArrow_ == which;
    FillGradient(p, r, held ? colorArrowEnd_ : colorArrowBegin_, held ? colorArrowBegin_ : colorArrowEnd_);
    Frame(p, r, frameColor_);
  }
  // Five vertical lines shrinking from 10 to 2 pixels towards the tip.
  p.setPen(ToQColor(frameColor_));
  const int width = twin ? 10 : 5;
  const int x0 = r.x() + (r.width() - width) / 2;
  const int cy = r.y() + r.height() / 2;
  for (int arrow = 0; arrow < (twin ? 2 : 1); ++arrow)
    for (int i = 0; i < 5; ++i) {
      // From left to right the lines measure 2, 4, 6, 8, 10 for a left arrow and 10, 8, 6, 4, 2
      // for a right one.
      const int h = left ? 2 + 2 * i : 10 - 2 * i;
      const int x = x0 + arrow * 5 + i;
      // drawLine includes both end points, hence the -1: a line of 10 covers cy - 5 to cy + 4.
      p.drawLine(x, cy - h / 2, x, cy + h / 2 - 1);
    }
}

void TQyCalendar::PaintHeader(QPainter& p) {
  static const char* const kChinese[] = {"日", "一", "二", "三", "四", "五", "六"};
  static const char* const kEnglish[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  const QRect& g = geometry_.Grid;
  const QRect band(g.x(), g.y(), g.width(), weekH_);
  p.fillRect(band, ToQColor(weekColor_));
  if (showGrid_) {
    Frame(p, band, frameColor_);
    p.drawLine(band.left(), band.bottom(), band.right(), band.bottom());
  }
  p.setFont(weekFont_);
  for (int c = 0; c < 7; ++c) {
    bool draw = true;
    // The handler can turn the default text off through draw. PaintDays calls the same handler for
    // day cells; IsHeader tells the two apart.
    if (OnDrawWeek) OnDrawWeek(this, cells_[0][c], draw);
    if (!draw) continue;
    p.setPen(ToQColor(c == 0 || c == 6 ? weekendColor_ : weekFontColor_));
    p.drawText(cells_[0][c].Rect, Qt::AlignCenter, QString::fromUtf8(isChinese_ ? kChinese[c] : kEnglish[c]));
  }
}

void TQyCalendar::PaintDays(QPainter& p) {
  const QRect& g = geometry_.Grid;
  if (showGrid_) {
    p.setPen(ToQColor(frameColor_));
    // Lines follow the first six columns; the right edge belongs to the frame drawn at the end.
    // QRect::right() is the last pixel inside the cell, so a line lies within its own cell.
    for (int c = 0; c < 6; ++c) {
      const int x = cells_[1][c].Rect.right();
      p.drawLine(x, g.y() + weekH_, x, g.bottom());
    }
    for (int r = 1; r < 6; ++r) {
      const int y = cells_[r][0].Rect.bottom();
      p.drawLine(g.x(), y, g.right(), y);
    }
  }
  QFont dayFont = font();
  dayFont.setBold(true);
  for (int r = 1; r <= 6; ++r)
    for (int c = 0; c < 7; ++c) {
      const TDateCell& cell = cells_[r][c];
      if (cell.Day < 0) continue;
      const QRect inner = cell.Rect.adjusted(1, 1, -1, -1);
      // The selection is painted over the same inner rectangle afterwards, so on a selected user
      // date it hides this marking.
      if (IsUserDate(cell.Date)) {
        p.fillRect(inner, ToQColor(colorUserDate_));
        Frame(p, inner, clRed);
      }
      if (cell.Selected) {
        FillGradient(p, inner, kSelectedBegin, kSelectedEnd);
        Frame(p, inner, clBlue);
      }
      bool draw = true;
      // Called after the fills, so a handler that clears draw keeps the cell's background and
      // suppresses just the day number.
      if (OnDrawWeek) OnDrawWeek(this, cell, draw);
      if (!draw) continue;
      p.setFont(dayFont);
      p.setPen(ToQColor(c == 0 || c == 6 ? weekendColor_ : fontColor_));
      // The number takes one text line at the top of the cell, leaving the space below it free.
      p.drawText(QRect(cell.Rect.x(), cell.Rect.y() + 1, cell.Rect.width(), bodyTextH_), Qt::AlignCenter,
                 QString::number(cell.Day));
    }
  // The last two cells of row 6 are free for these texts, since no month reaches beyond column 1
  // of that row.
  if (isChinese_ && selected_) {
    p.setFont(font());
    p.setPen(ToQColor(colorBackXz_));
    p.drawText(cells_[6][5].Rect, Qt::AlignCenter, Q(selected_->Constellation));
    p.setPen(ToQColor(colorBackGzYear_));
    p.drawText(cells_[6][6].Rect, Qt::AlignCenter, Q(selected_->GzYear) + Q(selected_->Animal) + QStringLiteral("年"));
  }
  if (showGrid_) Frame(p, g.adjusted(-2, -2, 2, 2), frameColor_);
}

void TQyCalendar::PaintBottom(QPainter& p) {
  // Not bottom(), which for a QRect is one pixel less than y plus height.
  const int gridBottom = geometry_.Grid.y() + geometry_.Grid.height();
  // The grid's frame runs along row gridBottom + 1, so the strip starts one row lower to leave
  // that line visible.
  const QRect band = Ltrb(2, gridBottom + 2, width() - 2, height() - 2);
  p.fillRect(band, ToQColor(bottomColor_));
  if (showTodayBtn_) {
    const QRect& b = geometry_.TodayBtn;
    // Needs the button to be still down; otherwise the normal look is drawn, with a reversed
    // gradient over the upper half while the mouse is on it.
    if (todayPressed_ && leftDown_) {
      FillGradient(p, b, kTodayDark, kTodayLight);
    } else {
      FillGradient(p, b, kTodayLight, kTodayDark);
      if (todayHot_) FillGradient(p, QRect(b.x(), b.y(), b.width(), b.height() / 2), kTodayDark, kTodayLight);
    }
    p.setFont(font());
    p.setPen(ToQColor(fontColor_));
    p.drawText(b, Qt::AlignCenter, todayCaption_);
    p.setPen(ToQColor(kTodayFrame));
    p.setBrush(Qt::NoBrush);
    // Moving the edges in by half a pixel keeps the outline within the button's rectangle.
    p.drawRoundedRect(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
  if (isChinese_ && selected_) {
    p.setFont(font());
    p.setPen(ToQColor(fontColor_));
    // Set at the right with a 6 pixel margin, as the today button takes the left end of the strip.
    p.drawText(band.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("  农历") + Q(selected_->CnMonth) + Q(selected_->CnDay));
  }
}
