#pragma once
// An owner-drawn month calendar with the Chinese lunar texts of each day:
// TQyCalendar, its base TDxPopupControl, and its hover hint
// (TDxCalendarHint, drawn in a TDxCalendarHintWindow).
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/DxCalendarUse.h"
#include "components/QyGraphics.h"
#include "compat/datetime.h"

// A personal reminder of a day (the program adds none; the lists stay empty).
struct TCustomDefInfo {
  TDateTime Date = 0;
  std::string Title;
  std::string Info;
  TDateTime TriggerTime = 0;
};
using TCustomDefInfoList = std::vector<TCustomDefInfo*>;

// One cell of the calendar. The texts keep the byte capacities of the
// calendar's fixed fields, counted in GBK bytes and cut on whole characters.
struct TDateCell {
  bool IsHeader = false;
  int Day = -1;  // -1 empty; the week day 0..6 in a header cell
  TDateTime Date = 0;
  QRect Rect;
  bool Selected = false;
  bool Hot = false;
  std::string CnYear, CnMonth, CnDay;
  std::string GzYear, GzMonth, GzDay;
  std::string Animal;
  std::string Era, SolarTerm, CnFestival, Festival, Memorial;
  std::string Constellation;
  TCustomDefInfoList CustomDefInfoList;

  void SetTexts(const TDxCalendarInfo& info);
};

// text in at most capacity GBK bytes, cut on a character boundary.
std::string CellText(const std::string& text, std::size_t capacity);

// Where the calendar's parts lie in a client of width x height.
struct TQyCalendarGeometry {
  QRect Grid;
  QRect PrevYear, PrevMonth, NextMonth, NextYear;
  QRect TodayBtn;
};
TQyCalendarGeometry CalendarGeometry(int width, int height, int titleH, int btmH);
// Day of the month in row 1..6, column 0 (Sunday)..6 of a month whose first
// day falls on firstWeekDay (1 = Sunday) and that has days days; -1 for none.
int CellDay(int row, int column, int firstWeekDay, int days);
// The rectangle of a day cell (row 1..6) or header cell (row 0).
QRect CellRect(const QRect& grid, int weekH, int clientWidth, int row, int column);

class TDxPopupControl : public QWidget {
  Q_OBJECT
 public:
  explicit TDxPopupControl(QWidget* parent = nullptr);
  ~TDxPopupControl() override;
  // The popup behaviour (hide on deactivation, outside clicks, parent keys)
  // exists for forms that ask for it; the calendar stays a child control.
  bool Popup() const { return popup_; }
  void SetPopup(bool popup);

 protected:
  std::vector<std::unique_ptr<TCustomDefInfo>> customDefInfos_;

 private:
  bool popup_ = false;
};

class TQyCalendar;
class TDxCalendarHintWindow;

class TDxCalendarHint {
 public:
  explicit TDxCalendarHint(TQyCalendar* calendar);
  ~TDxCalendarHint();

  bool Active = true;
  TColor FrameColor = 0xB99D7F;
  TColor BackBeginColor = 0xFBF2D8;
  TColor BackEndColor = 0xF0C483;
  TPicture BackGround;
  bool Center = true;
  bool Stretch = false;
  bool BackPicTransparent = true;
  int AlphaBlend = 50;
  int Width = 250;
  int Height = 200;
  std::function<void(TDxCalendarHint* sender, const QRect& r, QPainter& canvas, const TDateCell& cell)> OnPaint;
  std::function<void(TDxCalendarHint* sender, const TDateCell& cell, TPicture& dateCellBack)> OnGetHintImage;

  TDxCalendarHintWindow* Window() const { return window_; }
  // Draws the hint of cell into a Width x Height picture.
  QPixmap Render(const TDateCell& cell);

 private:
  TQyCalendar* calendar_;
  TDxCalendarHintWindow* window_;
};

class TDxCalendarHintWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TDxCalendarHintWindow(TDxCalendarHint* hint);
  // Arms the show and hide timers for cell, shown near cursor (global).
  void Arm(const TDateCell& cell, const QPoint& cursor);
  void Disarm();
  const TDateCell& Cell() const { return cell_; }
  QTimer ShowTimer, HideTimer;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TDxCalendarHint* hint_;
  TDateCell cell_;
  QPoint cursor_;
};

class TQyCalendar : public TDxPopupControl {
  Q_OBJECT
  // The translator sets the today button's caption through this property.
  Q_PROPERTY(QString TodayCaption READ TodayCaption WRITE SetTodayCaption)
 public:
  explicit TQyCalendar(QWidget* parent = nullptr);
  ~TQyCalendar() override;

  TDxCalendarHint* DateCellHint() { return hint_.get(); }

  int TitleH() const { return titleH_; }
  void SetTitleH(int value);
  int BtmH() const { return btmH_; }
  void SetBtmH(int value);
  int WeekH() const { return weekH_; }
  void SetWeekH(int value);

  TColor TitleColor() const { return titleColor_; }
  void SetTitleColor(TColor value) { SetAndRepaint(titleColor_, value); }
  TColor BottomColor() const { return bottomColor_; }
  void SetBottomColor(TColor value) { SetAndRepaint(bottomColor_, value); }
  TColor WeekColor() const { return weekColor_; }
  void SetWeekColor(TColor value) { SetAndRepaint(weekColor_, value); }
  TColor WeekendColor() const { return weekendColor_; }
  void SetWeekendColor(TColor value) { SetAndRepaint(weekendColor_, value); }
  TColor Color() const { return color_; }
  void SetColor(TColor value) { SetAndRepaint(color_, value); }
  TColor CustomDefineColor() const { return customDefineColor_; }
  void SetCustomDefineColor(TColor value);
  TColor FrameColor() const { return frameColor_; }
  void SetFrameColor(TColor value) { SetAndRepaint(frameColor_, value); }
  TColor ColorArrowBegin() const { return colorArrowBegin_; }
  void SetColorArrowBegin(TColor value) { SetAndRepaint(colorArrowBegin_, value); }
  TColor ColorArrowEnd() const { return colorArrowEnd_; }
  void SetColorArrowEnd(TColor value) { SetAndRepaint(colorArrowEnd_, value); }
  TColor ColorBackYear() const { return colorBackYear_; }
  void SetColorBackYear(TColor value) { SetAndRepaint(colorBackYear_, value); }
  TColor ColorBackXz() const { return colorBackXz_; }
  void SetColorBackXz(TColor value) { SetAndRepaint(colorBackXz_, value); }
  TColor ColorBackGzYear() const { return colorBackGzYear_; }
  void SetColorBackGzYear(TColor value) { SetAndRepaint(colorBackGzYear_, value); }
  TColor ColorBackMonth() const { return colorBackMonth_; }
  void SetColorBackMonth(TColor value) { SetAndRepaint(colorBackMonth_, value); }
  TColor ColorCnDate() const { return colorCnDate_; }
  void SetColorCnDate(TColor value) { SetAndRepaint(colorCnDate_, value); }
  TColor ColorHoliday() const { return colorHoliday_; }
  void SetColorHoliday(TColor value) { SetAndRepaint(colorHoliday_, value); }
  TColor ColorcnSolarTerm() const { return colorCnSolarTerm_; }
  void SetColorcnSolarTerm(TColor value) { SetAndRepaint(colorCnSolarTerm_, value); }
  TColor ColorUserDate() const { return colorUserDate_; }
  void SetColorUserDate(TColor value) { SetAndRepaint(colorUserDate_, value); }

  const QFont& TitleFont() const { return titleFont_; }
  void SetTitleFont(const QFont& font);
  const QFont& CnTitleFont() const { return cnTitleFont_; }
  void SetCnTitleFont(const QFont& font);
  TColor CnTitleFontColor() const { return cnTitleFontColor_; }
  const QFont& WeekFont() const { return weekFont_; }
  void SetWeekFont(const QFont& font);
  TColor WeekFontColor() const { return weekFontColor_; }

  bool ShowCnTitleDate() const { return showCnTitleDate_; }
  void SetShowCnTitleDate(bool value) { SetAndRepaint(showCnTitleDate_, value); }
  bool ShowBackYearMonth() const { return showBackYearMonth_; }
  void SetShowBackYearMonth(bool value) { SetAndRepaint(showBackYearMonth_, value); }
  bool ShowGrid() const { return showGrid_; }
  void SetShowGrid(bool value) { SetAndRepaint(showGrid_, value); }
  const QString& TodayCaption() const { return todayCaption_; }
  void SetTodayCaption(const QString& caption);
  bool ShowTodayBtn() const { return showTodayBtn_; }
  void SetShowTodayBtn(bool value) { SetAndRepaint(showTodayBtn_, value); }
  bool IsChinese() const { return isChinese_; }
  void SetIsChinese(bool value) { SetAndRepaint(isChinese_, value); }

  const TPicture& BackGround() const { return backGround_; }
  void SetBackGround(const TPicture& picture);
  bool Center() const { return center_; }
  void SetCenter(bool value) { SetAndRepaint(center_, value); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value) { SetAndRepaint(stretch_, value); }
  bool BackPicTransparent() const { return backPicTransparent_; }
  void SetBackPicTransparent(bool value) { backPicTransparent_ = value; }
  int AlphaBlend() const { return alphaBlend_; }
  void SetAlphaBlend(int value) { SetAndRepaint(alphaBlend_, value); }

  TDateTime Date() const { return date_; }
  void SetDate(TDateTime value);

  // Marked days: whole-day numbers of dates, in decimal.
  QStringList& UserDate() { return userDate_; }
  void SetUserDate(const QStringList& days);

  std::function<void(QObject* sender, const TDateCell& cell, const TCustomDefInfoList& list)> OnDblClick;
  std::function<void(QObject* sender)> OnTodayBtnClick;
  std::function<void(QObject* sender)> OnChange;
  std::function<void(QObject* sender, const TDateCell& cell, bool& defaultDraw)> OnDrawWeek;

  virtual void TodayClick();
  QPixmap* GetBufferCanvas() { return &buffer_; }

  // The cells: row 0 the week-day headers, rows 1..6 the days.
  const TDateCell& Cell(int row, int column) const { return cells_[row][column]; }
  const TDateCell* SelectedCell() const { return selected_; }
  const TDateCell* HotCell() const { return hot_; }
  const TDxCalendarInfo& Info() const { return info_; }
  const TQyCalendarGeometry& Geometry() const { return geometry_; }
  // How many times the day cells were laid out, for the month moves.
  int LayoutCount() const { return layoutCount_; }
  // Draws the whole calendar as it shows now.
  QPixmap Render();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum Arrow { kNoArrow, kPrevYear, kPrevMonth, kNextMonth, kNextYear };

  template <typename T>
  void SetAndRepaint(T& field, const T& value) {
    if (field == value) return;
    field = value;
    update();
  }
  void LayoutCells();
  void UpdateGeometry();
  void Measure();
  Arrow ArrowAt(const QPoint& p) const;
  TDateCell* DayCellAt(const QPoint& p);
  void SetHot(TDateCell* cell);
  void MoveDate(int months);
  bool IsUserDate(TDateTime date) const;

  void PaintTitle(QPainter& p);
  void PaintArrow(QPainter& p, const QRect& r, bool left, bool twin, Arrow which);
  void PaintHeader(QPainter& p);
  void PaintBackground(QPainter& p, QPixmap& drawing);
  void PaintDays(QPainter& p);
  void PaintBottom(QPainter& p);

  std::unique_ptr<TDxCalendarHint> hint_;
  int titleH_ = 45, btmH_ = 30, weekH_ = 20;
  TColor titleColor_ = clWhite, bottomColor_ = clWhite, weekColor_ = clWhite;
  TColor weekendColor_ = clRed, color_ = clWhite;
  TColor customDefineColor_ = 0x800040, frameColor_ = 0xB99D7F;
  TColor colorArrowBegin_ = 0xFBF2D8, colorArrowEnd_ = 0xF0C483;
  TColor colorBackYear_ = 0xDDE8FF, colorBackXz_ = 0xFFB3FF, colorBackGzYear_ = 0xFF8080;
  TColor colorBackMonth_ = 0xEBEBEB, colorCnDate_ = 0x8000, colorHoliday_ = 0x80FF;
  TColor colorCnSolarTerm_ = 0xFF5353, colorUserDate_ = 0x008000;  // clGreen
  TColor fontColor_ = 0x4F4F4F, cnTitleFontColor_ = clBlack, weekFontColor_ = 0x4F4F4F;
  QFont titleFont_, cnTitleFont_, weekFont_;
  bool showCnTitleDate_ = false, showBackYearMonth_ = true, showGrid_ = true, showTodayBtn_ = true;
  bool isChinese_ = true;
  TPicture backGround_;
  bool center_ = true, stretch_ = false, backPicTransparent_ = true;
  int alphaBlend_ = 50;
  TDateTime date_ = 0;
  QStringList userDate_;

  std::array<std::array<TDateCell, 7>, 7> cells_;
  TDxCalendarInfo info_;
  TQyCalendarGeometry geometry_;
  QPixmap buffer_;
  TDateCell* selected_ = nullptr;
  TDateCell* hot_ = nullptr;
  Arrow hotArrow_ = kNoArrow, pressedArrow_ = kNoArrow;
  bool todayHot_ = false, todayPressed_ = false, leftDown_ = false;
  QString todayCaption_ = QStringLiteral("今天");
  QPoint lastMouse_{-1, -1};
  int titleTextH_ = 0, cnTitleTextH_ = 0, bodyTextH_ = 0;
  int shownYear_ = 0, shownMonth_ = 0;
  int layoutCount_ = 0;
};
