#pragma once
// An owner-drawn track bar whose limits, position, increment and tick
// frequency are real numbers: groove, partial fill, selection ranges, ticks
// with formatted labels and a 3-D or bitmap thumb; the thumb drags, the
// groove clicks (repeating while the button is held) and the keys step.
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "components/QyGraphics.h"

// A property combination the control can't hold (a maximum below the minimum).
class EInvalidOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TQyTrackBarOrientation { trfcHorizontal, trfcVertical };
enum class TfcTickMark { tmfcBottomRight, tmfcTopLeft, tmfcBoth };
enum class TfcTickStyle { tsfcNone, tsfcAuto, tsfcManual };
enum class TQyTrackBarTextPosition { tbtLeft, tbtRight, tbtTop, tbtBottom };
enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TQyTrackBar;
// (Sender, TickValue, ATickText, ARect, DoDefault)
using TfcDrawTickTextEvent = std::function<void(TQyTrackBar*, double, QString&, QRect&, bool&)>;

// A panel that can be see-through and reports the mouse entering and leaving.
class TQyCustomPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TQyCustomPanel(QWidget* owner = nullptr);

  virtual void SetTransparent(bool value);
  virtual bool IsTransparent() const { return transparent_; }
  virtual bool RepaintOnFocus() const { return false; }

  TBevelCut BevelOuter = TBevelCut::bvRaised;
  TBevelCut BevelInner = TBevelCut::bvNone;
  int BorderWidth = 0;
  Qt::Alignment Alignment = Qt::AlignHCenter;
  QString Caption;

  std::function<void(QWidget*)> OnEnter;
  std::function<void(QWidget*)> OnExit;

 protected:
  void PaintPanel(QPainter& p);
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

  bool focused_ = false;

 private:
  bool transparent_ = false;
};

// Text and tick-label settings of a track bar, published as TextAttributes.
class TQyTrackBarText {
 public:
  explicit TQyTrackBarText(TQyTrackBar* bar) : bar_(bar) {}

  TQyTrackBarTextPosition Position() const { return position_; }
  void SetPosition(TQyTrackBarTextPosition v) { Set(position_, v); }
  int OffsetX() const { return offsetX_; }
  void SetOffsetX(int v) { Set(offsetX_, v); }
  int OffsetY() const { return offsetY_; }
  void SetOffsetY(int v) { Set(offsetY_, v); }
  // The shown value's format; empty shows the plain number.
  const QString& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const QString& v) { Set(displayFormat_, v); }
  bool ShowText() const { return showText_; }
  void SetShowText(bool v) { Set(showText_, v); }
  // Every n-th tick gets a label; 0: none.
  int TickLabelFrequency() const { return tickLabelFrequency_; }
  void SetTickLabelFrequency(int v) { Set(tickLabelFrequency_, v); }
  const QString& TickDisplayFormat() const { return tickDisplayFormat_; }
  void SetTickDisplayFormat(const QString& v) { Set(tickDisplayFormat_, v); }

 private:
  template <typename T>
  void Set(T& field, const T& value);

  TQyTrackBar* bar_;
  TQyTrackBarTextPosition position_ = TQyTrackBarTextPosition::tbtLeft;
  int offsetX_ = 0;
  int offsetY_ = 0;
  QString displayFormat_;
  bool showText_ = false;
  int tickLabelFrequency_ = 0;
  QString tickDisplayFormat_;
};

// The thumb's area that takes the mouse for dragging; it paints nothing.
class TQyTrackIcon : public QWidget {
  Q_OBJECT
 public:
  explicit TQyTrackIcon(TQyTrackBar* bar);

  QImage Bitmap;
  bool Dragging() const { return dragging_; }
  std::function<void(QWidget*)> OnEndDrag;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TQyTrackBar* bar_;
  QPoint pressAt_;
  bool pressed_ = false;
  bool dragging_ = false;
};

// The auto-repeat of a held groove click. Its due time runs on the
// program's clock, so tests step it without waiting; a Qt timer only wakes
// it up to look.
class TfcTrackRepeatTimer : public QObject {
  Q_OBJECT
 public:
  explicit TfcTrackRepeatTimer(std::function<void()> onTick, QObject* parent = nullptr);

  double Step = 0;  // +Increment or -Increment
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Fires the tick when its time has come.
  void Poll();

 private:
  void Arm();

  std::function<void()> onTick_;
  QTimer wake_;
  unsigned interval_ = 400;
  bool enabled_ = false;
  std::uint64_t due_ = 0;
};

class TQyTrackBar : public TQyCustomPanel {
  Q_OBJECT
 public:
  explicit TQyTrackBar(QWidget* owner = nullptr);
  ~TQyTrackBar() override;

  bool DisableThemes = false;
  TQyTrackBarText& TextAttributes() { return text_; }
  const QImage& TrackThumbIcon() const { return thumbIcon_; }
  void SetTrackThumbIcon(const QImage& bitmap);
  TColor ThumbColor() const { return thumbColor_; }
  void SetThumbColor(TColor v) { Store(thumbColor_, v); }
  int SpacingLeftTop() const { return spacingLeftTop_; }
  void SetSpacingLeftTop(int v) { Store(spacingLeftTop_, v, true); }
  int SpacingRightBottom() const { return spacingRightBottom_; }
  void SetSpacingRightBottom(int v) { Store(spacingRightBottom_, v, true); }
  int SpacingEdgeTrackbar() const { return spacingEdge_; }
  void SetSpacingEdgeTrackbar(int v) { Store(spacingEdge_, v, true); }
  bool ReadOnly = false;
  bool Inverted() const { return inverted_; }
  void SetInverted(bool v) { Store(inverted_, v, true); }
  TColor TrackColor() const { return trackColor_; }
  void SetTrackColor(TColor v) { Store(trackColor_, v); }
  TColor TrackPartialFillColor() const { return partialFill_; }
  void SetTrackPartialFillColor(TColor v) { Store(partialFill_, v); }
  int TrackSelectStart() const { return trackSelectStart_; }
  void SetTrackSelectStart(int v) { Store(trackSelectStart_, v); }
  int TrackSelectEnd() const { return trackSelectEnd_; }
  void SetTrackSelectEnd(int v) { Store(trackSelectEnd_, v); }
  bool TrackSelected = false;
  int ThumbOffset() const { return thumbOffset_; }
  void SetThumbOffset(int v) { Store(thumbOffset_, v); }
  double Increment() const { return increment_; }
  void SetIncrement(double v) { increment_ = v == 0 ? 1.0 : v; }
  double Max() const { return max_; }
  void SetMax(double v);
  double Min() const { return min_; }
  void SetMin(double v);
  TQyTrackBarOrientation Orientation() const { return orientation_; }
  void SetOrientation(TQyTrackBarOrientation v);
  int PageSize = 2;
  double Frequency() const { return frequency_; }
  void SetFrequency(double v) { Store(frequency_, v); }
  double Position() const { return GetPosition(); }
  // Raises EInvalidOperation when Max lies below Min.
  void SetPosition(double v) { ChangePosition(v, true); }
  // The position set from outside without OnChange (the player's progress).
  void SetPositionSilently(int v) { ChangePosition(v, false); }
  bool SliderVisible() const { return sliderVisible_; }
  void SetSliderVisible(bool v) { Store(sliderVisible_, v); }
  double SelStart() const { return selStart_; }
  void SetSelStart(double v) { Store(selStart_, v); }
  double SelEnd() const { return selEnd_; }
  void SetSelEnd(double v) { Store(selEnd_, v); }
  int ThumbLength() const { return thumbLength_; }
  void SetThumbLength(int v);
  int ThumbThickness() const { return thumbThickness_; }
  void SetThumbThickness(int v);
  TfcTickMark TickMarks() const { return tickMarks_; }
  void SetTickMarks(TfcTickMark v) { Store(tickMarks_, v, true); }
  TfcTickStyle TickStyle() const { return tickStyle_; }
  void SetTickStyle(TfcTickStyle v) { Store(tickStyle_, v); }

  TfcDrawTickTextEvent OnDrawTickText;
  std::function<void(TQyTrackBar*)> OnChange;

  // Geometry, measured against the groove.
  QRect GrooveRect() const;
  int GrooveLength() const;
  int ValueToPixel(double value) const;
  double PixelToValue(int pixel) const;
  // The values that get a tick, in drawing order.
  std::vector<double> TickValues() const;
  TQyTrackIcon* Thumb() const { return thumb_; }
  TfcTrackRepeatTimer* RepeatTimer() const { return timer_.get(); }

  virtual void BeforePositionChange() {}
  virtual void RepeatTimerTick();
  virtual void DrawTickText(QPainter& p, QString text, QRect rect, double value);
  virtual bool IsReadOnly() const { return ReadOnly; }
  virtual void DrawThumb(QPainter& p, int x, int y);
  virtual double GetPosition() const { return position_; }

 protected:
  // Where the mouse is, in the bar's coordinates.
  virtual QPoint CursorPos() const;

  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  friend class TQyTrackIcon;
  template <typename T>
  void Store(T& field, T value, bool relayout = false) {
    if (field == value) return;
    field = value;
    if (relayout) PlaceThumb();
    update();
  }
  bool Horizontal() const { return orientation_ == TQyTrackBarOrientation::trfcHorizontal; }
  QSize ThumbSize() const;
  void PlaceThumb();
  void ChangePosition(double v, bool notify);
  void ApplyLimits(double min, double max, double position, bool notify);
  // SetPosition from the mouse and keys: false when the limits are set
  // the wrong way round, where nothing moves.
  bool TrySetPosition(double v);
  void DrawTick(QPainter& p, double value, int index);
  void DrawValueText(QPainter& p);

  TQyTrackBarText text_;
  TQyTrackIcon* thumb_;
  std::unique_ptr<TfcTrackRepeatTimer> timer_;
  QImage thumbIcon_;
  TColor thumbColor_ = clBtnFace;
  int spacingLeftTop_ = 5;
  int spacingRightBottom_ = 5;
  int spacingEdge_ = 2;
  bool inverted_ = false;
  TColor trackColor_ = clWhite;
  TColor partialFill_ = clNone;
  int trackSelectStart_ = 0;
  int trackSelectEnd_ = 0;
  int thumbOffset_ = 2;
  double increment_ = 1.0;
  double max_ = 10.0;
  double min_ = 0.0;
  TQyTrackBarOrientation orientation_ = TQyTrackBarOrientation::trfcHorizontal;
  double frequency_ = 1.0;
  double position_ = 0.0;
  bool sliderVisible_ = true;
  double selStart_ = 0.0;
  double selEnd_ = 0.0;
  int thumbLength_ = 20;
  int thumbThickness_ = 10;
  TfcTickMark tickMarks_ = TfcTickMark::tmfcBottomRight;
  TfcTickStyle tickStyle_ = TfcTickStyle::tsfcAuto;
};

template <typename T>
void TQyTrackBarText::Set(T& field, const T& value) {
  field = value;
  bar_->update();
}

// A number formatted as a float format of the forms ("0.0", "#,##0.00", "0%"):
// the digits after the point give the decimals, '#' ones only when not zero;
// an empty format gives the plain number.
QString FormatFloat(const QString& format, double value);
