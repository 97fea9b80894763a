/*
 * Draws a track bar and turns thumb drags, groove clicks and keys into values on a real-number
 * scale. Input ends in ChangePosition, which snaps the request to the increment; ApplyLimits then
 * clamps and stores it and calls OnChange, and PlaceThumb moves the child widget that takes the
 * drags. GrooveRect is the shared base of the geometry: ValueToPixel and PixelToValue count pixels
 * from its start. A repeat timer, made at the first groove press, keeps stepping while the button
 * is held. The minimum may stand above the maximum for a while; a move then throws, and the input
 * handlers catch it.
 */
#include "components/qytrackbar.h"

#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "compat/datetime.h"

namespace {

// The handle stands 5 pixels above the groove's top, then 2 back down.
constexpr int kGrooveInset = 5;
// Moves the groove further in when marks stand above or left of it: they reach 10 pixels out, and
// the inset of 5 plus a small edge spacing would not hold them.
constexpr int kTickSideExtra = 7;

// Goes back to double so that the whole step count can be multiplied by a fractional increment.
double Nearest(double x) { return static_cast<double>(BankersRound(x)); }

// The second pair of lines repaints the bottom-left and top-right corner pixels, so both corners
// end up in the bottomRight colour.
void DrawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.setPen(topLeft);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottomRight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

// Only the decimals, the grouping comma and the surrounding text are taken from the format; zeros
// before the point do not pad. "#,##0.00" turns 1234.5 into "1234.50", then "1,234.50". "0%" turns
// 50 into "50%", without scaling.
QString FormatFloat(const QString& format, double value) {
  if (format.isEmpty()) return QString::fromStdString(FloatToText(value));
  const int point = format.indexOf('.');
  int zeros = 0, hashes = 0;
  if (point >= 0)
    for (int i = point + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i)
      (format[i] == '0' ? zeros : hashes)++;
  // Rounds to the most decimals the format allows; a format without a point gives none.
  QString text = QString::number(value, 'f', zeros + hashes);
  // Optional decimals drop their trailing zeros, and the point with them.
  if (hashes > 0) {
    // At most as many zeros go as there are '#' places, so required ones stay: "0.0#" turns 2 from
    // "2.00" into "2.0", while "0.##" gets to "2." and then loses the point.
    int keep = text.size();
    while (keep > 0 && text[keep - 1] == '0' && text.size() - keep < hashes) --keep;
    text.truncate(keep);
    if (text.endsWith('.')) text.chop(1);
  }
  if (format.contains(',')) {
    // Commas go in from the right, so the positions still to come don't shift. Starting after the
    // sign keeps -123456 from becoming "-,123,456".
    const int intEnd = text.contains('.') ? text.indexOf('.') : text.size();
    const int intStart = text.startsWith('-') ? 1 : 0;
    for (int i = intEnd - 3; i > intStart; i -= 3) text.insert(i, ',');
  }
  // Text around the digits ("0%", "0 ms") stays as written.
  const QString digits = QStringLiteral("0#.,");
  // Cuts the format at its first and last digit characters. With none at all, first and last both
  // stop at the end and the number follows the whole text.
  int first = 0, last = format.size();
  while (first < format.size() && !digits.contains(format[first])) ++first;
  while (last > first && !digits.contains(format[last - 1])) --last;
  return format.left(first) + text + format.mid(last);
}

// ----------------------------------------------------------- TQyCustomPanel

TQyCustomPanel::TQyCustomPanel(QWidget* owner) : QWidget(owner) {}

void TQyCustomPanel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  // An opaque panel promises Qt to paint all its pixels, so Qt skips the background. A transparent
  // one must withdraw that promise, or stale pixels would show through.
  setAttribute(Qt::WA_OpaquePaintEvent, !value);
  update();
}

// Works from the outside in on one rectangle: each bevel takes a pixel per side and the border
// takes BorderWidth, so the face and the caption get what is left.
void TQyCustomPanel::PaintPanel(QPainter& p) {
  const QPalette pal = palette();
  const auto bevel = [&](QRect& r, TBevelCut cut) {
    if (cut == TBevelCut::bvNone) return;
    const QColor light = pal.color(QPalette::Light), dark = pal.color(QPalette::Dark);
    // A lowered edge is a raised one with the two colours swapped.
    DrawEdge(p, r, cut == TBevelCut::bvRaised ? light : dark, cut == TBevelCut::bvRaised ? dark : light);
    r.adjust(1, 1, -1, -1);
  };
  QRect r = rect();
  bevel(r, BevelOuter);
  if (BorderWidth > 0) {
    p.fillRect(r, pal.color(QPalette::Window));
    r.adjust(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
  }
  bevel(r, BevelInner);
  if (!IsTransparent()) p.fillRect(r, pal.color(QPalette::Window));
  if (!Caption.isEmpty()) {
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(r, Alignment | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs, Caption);
  }
}

void TQyCustomPanel::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  if (OnEnter) OnEnter(this);
}

void TQyCustomPanel::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (OnExit) OnExit(this);
}

// ------------------------------------------------------------ TQyTrackIcon

TQyTrackIcon::TQyTrackIcon(TQyTrackBar* bar) : QWidget(bar), bar_(bar) {
  // Starts as a handler that does nothing; the release also tests for an empty one, so an owner
  // may clear it.
  OnEndDrag = [](QWidget*) {};
}

// Any button gives the bar the focus, but only the left one starts a press. The press point is
// kept in the thumb's own coordinates, as the spot where it was grabbed.
void TQyTrackIcon::mousePressEvent(QMouseEvent* e) {
  if (bar_->focusPolicy() != Qt::NoFocus) bar_->setFocus();
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  pressAt_ = e->position().toPoint();
}

void TQyTrackIcon::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  const QPoint at = e->position().toPoint();
  // A small wobble of the hand is not a drag yet.
  if (!dragging_ && std::abs(at.x() - pressAt_.x()) <= 2 && std::abs(at.y() - pressAt_.y()) < 3) return;
  // Once set, the wobble test no longer applies, so the thumb can be dragged back to within 2
  // pixels of where it started.
  dragging_ = true;
  // Mouse positions here are relative to the thumb, which moves during the drag. Adding its
  // current place and taking off the grab point gives its new near edge in the bar's coordinates.
  const int along = bar_->Horizontal() ? x() + at.x() - pressAt_.x() : y() + at.y() - pressAt_.y();
  const double inc = bar_->Increment();
  // The groove starts half a thumb after the spacing, so the thumb's edge less the spacing is
  // already the pixel offset along the groove. By default a thumb edge at 44 gives 44 - 5 = 39,
  // and 39 * 10 / 130 = 3.
  double v = Nearest(bar_->PixelToValue(along - bar_->SpacingLeftTop()) / inc) * inc;
  // This min/max pair has a defined result even when Min lies above Max, which std::clamp does
  // not.
  v = std::max(std::min(v, bar_->Max()), bar_->Min());
  try {
    bar_->SetPosition(v);
  } catch (const EInvalidOperation&) {
    // Limits set the wrong way round: the thumb stays where it is.
  }
}

void TQyTrackIcon::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // A plain click ends no drag, so it doesn't call the handler. During the call Dragging() is
  // still true.
  if (dragging_ && OnEndDrag) OnEndDrag(this);
  dragging_ = false;
}

// ----------------------------------------------------- TfcTrackRepeatTimer

TfcTrackRepeatTimer::TfcTrackRepeatTimer(std::function<void()> onTick, QObject* parent)
    : QObject(parent), onTick_(std::move(onTick)) {
  // Single shot, because Arm and Poll set each wait themselves.
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  connect(&wake_, &QTimer::timeout, this, &TfcTrackRepeatTimer::Poll);
}

// On a running timer this starts the wait afresh from now; on a stopped one it only stores the
// length for the next SetEnabled.
void TfcTrackRepeatTimer::SetInterval(unsigned ms) {
  interval_ = ms;
  if (enabled_) Arm();
}

void TfcTrackRepeatTimer::SetEnabled(bool on) {
  enabled_ = on;
  if (on) Arm();
  else wake_.stop();
}

void TfcTrackRepeatTimer::Arm() {
  due_ = compat::CurrentClock().SteadyMs() + interval_;
  wake_.start(static_cast<int>(interval_));
}

// The clock decides, not the wake-up: with a due time of 1400 and a clock at 1395, it sleeps 5 ms
// more and doesn't tick.
void TfcTrackRepeatTimer::Poll() {
  if (!enabled_) return;
  const std::uint64_t now = compat::CurrentClock().SteadyMs();
  if (now < due_) {
    wake_.start(static_cast<int>(due_ - now));
    return;
  }
  // The next wait is set before the tick runs, so that the tick can change the interval or stop
  // the timer without being overruled. Counting from now rather than from the old due time makes a
  // late wake-up give one tick, not a burst.
  due_ = now + interval_;
  wake_.start(static_cast<int>(interval_));
  onTick_();
}

// ------------------------------------------------------------- TQyTrackBar

TQyTrackBar::TQyTrackBar(QWidget* owner)
    : TQyCustomPanel(owner), text_(this), thumb_(new TQyTrackIcon(this)) {
  BevelOuter = TBevelCut::bvNone;
  BevelInner = TBevelCut::bvNone;
  setFocusPolicy(Qt::StrongFocus);
  resize(150, 45);
  // Qt holds back the resize event of a hidden widget until it is shown, so the thumb is placed
  // here to have valid geometry from the start.
  PlaceThumb();
}

TQyTrackBar::~TQyTrackBar() = default;

// A bitmap sets only the extent along the travel; across it the size stays thumbLength_. By
// default this is 10 x 20 when horizontal and 20 x 10 when vertical.
QSize TQyTrackBar::ThumbSize() const {
  if (Horizontal())
    return {thumbIcon_.isNull() ? thumbThickness_ : thumbIcon_.width(), thumbLength_};
  return {thumbLength_, thumbIcon_.isNull() ? thumbThickness_ : thumbIcon_.height()};
}

// The travel of the thumb's centre, so half a thumb is left free at both ends. A default bar 150
// wide and 45 high gives left 5 + 5 = 10, right 150 - 5 - 5 = 140, top 2 + 5 = 7 and bottom 20 + 2
// - 5 = 17.
QRect TQyTrackBar::GrooveRect() const {
  const QSize handle = ThumbSize();
  const int extra = tickMarks_ == TfcTickMark::tmfcBottomRight ? 0 : kTickSideExtra;
  const int nearEdge = spacingEdge_ + kGrooveInset + extra;
  const int farEdge = thumbLength_ + spacingEdge_ - kGrooveInset + extra;
  if (Horizontal()) {
    const int left = handle.width() / 2 + spacingLeftTop_;
    const int right = width() - handle.width() / 2 - spacingRightBottom_;
    return QRect(QPoint(left, nearEdge), QPoint(right, farEdge));
  }
  const int top = handle.height() / 2 + spacingLeftTop_;
  const int bottom = height() - handle.height() / 2 - spacingRightBottom_;
  return QRect(QPoint(nearEdge, top), QPoint(farEdge, bottom));
}

// The distance between the end pixels, one less than QRect's width, so that the maximum falls on
// the last pixel: 140 - 10 = 130. It can be zero or negative on a narrow bar, which both
// conversions test for.
int TQyTrackBar::GrooveLength() const {
  const QRect g = GrooveRect();
  return Horizontal() ? g.right() - g.left() : g.bottom() - g.top();
}

int TQyTrackBar::ValueToPixel(double value) const {
  // A bar squeezed until its groove vanished maps every value to its start.
  const int length = GrooveLength();
  if (length <= 0) return 0;
  // Equal limits would divide by zero, so the range counts as 1.
  const double range = max_ - min_ == 0 ? 1.0 : max_ - min_;
  const double p = length / range * (value - min_);
  // The offset is from the groove's start and is not clamped. Value 3 of 0 to 10 on 130 pixels
  // gives 39, or 130 - 39 = 91 when inverted.
  return static_cast<int>(inverted_ ? length - p : p);
}

// The inverse of ValueToPixel, without snapping: pixel 65 of 130 gives 5 on a scale of 0 to 10.
// Callers round to the increment themselves.
double TQyTrackBar::PixelToValue(int pixel) const {
  const int length = GrooveLength();
  if (length <= 0) return inverted_ ? max_ : min_;
  const double range = max_ - min_ == 0 ? 1.0 : max_ - min_;
  return inverted_ ? max_ - pixel * range / length : min_ + pixel * range / length;
}

// Must run after a change to the position, limits, size or spacing: the mouse area moves only
// here, and paintEvent and the groove clicks read its geometry.
void TQyTrackBar::PlaceThumb() {
  const QSize size = ThumbSize();
  const QRect g = GrooveRect();
  const int along = ValueToPixel(position_);
  if (Horizontal())
    thumb_->setGeometry(g.left() + along - size.width() / 2, g.top() - kGrooveInset + 2, size.width(),
                        size.height());
  else
    thumb_->setGeometry(g.left() - kGrooveInset + 2, g.top() + along - size.height() / 2, size.width(),
                        size.height());
}

void TQyTrackBar::resizeEvent(QResizeEvent*) { PlaceThumb(); }

// The bitmap's size can change the thumb's extent, and with it the groove, so the thumb is placed
// again.
void TQyTrackBar::SetTrackThumbIcon(const QImage& bitmap) {
  thumbIcon_ = bitmap;
  thumb_->Bitmap = bitmap;
  PlaceThumb();
  update();
}

void TQyTrackBar::SetThumbLength(int v) { Store(thumbLength_, v, true); }
void TQyTrackBar::SetThumbThickness(int v) { Store(thumbThickness_, v, true); }

void TQyTrackBar::SetOrientation(TQyTrackBarOrientation v) {
  if (v == orientation_) return;
  orientation_ = v;
  // Swaps the sides, 150 x 45 becoming 45 x 150. The orientation is stored first because a resize
  // event places the thumb by it; the call below covers a hidden or square bar, which gets no
  // event now.
  resize(height(), width());
  PlaceThumb();
  update();
}

// A minimum above the maximum is stored without a throw, so a new range can be set in either
// order: from 0..10 to 20..30, SetMin(20) leaves 20..10, then SetMax(30) makes it valid and lifts
// a position of 0 to 20.
void TQyTrackBar::SetMin(double v) {
  if (v <= max_) ApplyLimits(v, max_, position_, true);
  min_ = v;
  PlaceThumb();
}

void TQyTrackBar::SetMax(double v) {
  if (v >= min_) ApplyLimits(min_, v, position_, true);
  max_ = v;
  PlaceThumb();
}

// Snaps in two rounds: first to whole increments away from the current position, then to a
// multiple of the increment counted from zero. From 2 with an increment of 5, a request for 12 is
// two steps, 12, and then becomes 10.
void TQyTrackBar::ChangePosition(double v, bool notify) {
  const double c = position_;
  if (std::abs(c - v) >= increment_ / 2) {
    const double steps = Nearest(std::abs(v - c) / increment_);
    v = v > c ? c + increment_ * steps : c - increment_ * steps;
    v = increment_ * Nearest(v / increment_);
    if (v < min_) v = min_;
    if (v > max_) v = max_;
  }
  // Requests that come to less than one increment are dropped. The 0.005 lets a full step pass
  // that floating point left slightly short, such as 0.3 - 0.2 against 0.1.
  if (std::abs(c - v) + 0.005 >= increment_) {
    update();
    ApplyLimits(min_, max_, v, notify);
    PlaceThumb();
  }
  if (TrackSelected) trackSelectEnd_ = static_cast<int>(Nearest(v));
}

// The check comes before any assignment, so a throw leaves limits and position as they were. The
// limits are stored even if the position stays the same, but then OnChange is not called.
void TQyTrackBar::ApplyLimits(double min, double max, double position, bool notify) {
  if (max < min)
    throw EInvalidOperation(QStringLiteral("%1 property out of range")
                                .arg(QString::fromLatin1(metaObject()->className()))
                                .toStdString());
  position = std::max(std::min(position, max), min);
  min_ = min;
  max_ = max;
  if (position == position_) return;
  if (!IsReadOnly()) position_ = std::max(position, min_);
  if (notify && OnChange) OnChange(this);
}

std::vector<double> TQyTrackBar::TickValues() const {
  std::vector<double> values;
  // A frequency of 0 would never reach the maximum.
  if (tickStyle_ == TfcTickStyle::tsfcNone || frequency_ <= 0) return values;
  // Keeps the last tick when rounding pushes it just past the maximum: 3 * 0.1 comes out slightly
  // above 0.3.
  const double slack = frequency_ * 1e-9;
  double last = min_;
  for (long i = 0;; ++i) {
    // Multiplying, rather than adding the frequency each time, keeps rounding errors from building
    // up.
    const double v = min_ + i * frequency_;
    if (v > max_ + slack) break;
    last = v;
    if (tickStyle_ == TfcTickStyle::tsfcAuto || i == 0) values.push_back(v);
  }
  // The manual style marks only the first and last values reached: 0 to 10 with a frequency of 3
  // gives 0 and 9, where the automatic style gives 0, 3, 6 and 9. The test avoids a second tick on
  // the minimum.
  if (tickStyle_ == TfcTickStyle::tsfcManual && last != min_) values.push_back(last);
  return values;
}

// ------------------------------------------------------------ painting

void TQyTrackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintPanel(p);
  const QRect g = GrooveRect();
  const QSize handle = ThumbSize();
  const QPalette pal = palette();
  // The groove reaches half a thumb beyond both ends of the travel.
  QRect wide = Horizontal() ? g.adjusted(-(handle.width() / 2 - 1), 0, handle.width() / 2 - 1, 0)
                            : g.adjusted(0, -(handle.height() / 2 - 1), 0, handle.height() / 2 - 1);
  p.fillRect(wide, ToQColor(trackColor_));
  DrawEdge(p, wide, ToQColor(clBtnShadow), ToQColor(clBtnHighlight));
  DrawEdge(p, wide.adjusted(1, 1, -1, -1), ToQColor(clGray), ToQColor(clBtnFace));
  // The same rectangle as the inner edge lines, so the fills that use it cover those lines too.
  const QRect inner = wide.adjusted(1, 1, -1, -1);
  const auto span = [&](const QRect& area, int from, int to) {
    return Horizontal() ? QRect(QPoint(from, area.top()), QPoint(to, area.bottom()))
                        : QRect(QPoint(area.left(), from), QPoint(area.right(), to));
  };
  const int start = Horizontal() ? g.left() : g.top();
  if (selStart_ >= 0 && selStart_ < selEnd_)
    p.fillRect(span(g.adjusted(1, 1, -1, -1), start + ValueToPixel(selStart_), start + ValueToPixel(selEnd_)),
               ToQColor(clHighlight));
  const std::vector<double> ticks = TickValues();
  for (size_t i = 0; i < ticks.size(); ++i) DrawTick(p, ticks[i], static_cast<int>(i));
  if (partialFill_ != clNone) {
    const int at = start + ValueToPixel(position_);
    const int wideStart = Horizontal() ? inner.left() : inner.top();
    const int wideEnd = Horizontal() ? inner.right() : inner.bottom();
    // The minimum lies at the far end of an inverted bar, so the fill runs from the position to
    // that end; either way it covers the minimum up to the position.
    p.fillRect(inverted_ ? span(inner, at, wideEnd) : span(inner, wideStart, at), ToQColor(partialFill_));
  }
  if (trackSelectEnd_ > 0 && trackSelectStart_ < trackSelectEnd_) {
    const int along = Horizontal() ? handle.width() : handle.height();
    p.fillRect(span(inner, ValueToPixel(trackSelectStart_), ValueToPixel(trackSelectEnd_) + along - 1),
               ToQColor(clRed));
  }
  if (text_.ShowText()) DrawValueText(p);
  // The thumb is drawn thumbOffset_ pixels before its mouse area, across the travel. By default
  // the area's top is 7 - 5 + 2 = 4 and the drawing starts at 4 - 2 = 2, the edge spacing.
  const int along = ValueToPixel(position_);
  if (Horizontal())
    DrawThumb(p, along + g.left() - handle.width() / 2, thumb_->y() - thumbOffset_);
  else
    DrawThumb(p, thumb_->x() - thumbOffset_, along + g.top() - handle.height() / 2);
  if (hasFocus()) {
    p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
    // drawRect's outline reaches one pixel beyond the rectangle on the right and bottom, hence the
    // -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TQyTrackBar::DrawTick(QPainter& p, double value, int index) {
  const QRect g = GrooveRect();
  const int at = (Horizontal() ? g.left() : g.top()) + ValueToPixel(value);
  const int freq = text_.TickLabelFrequency();
  // Testing freq first keeps a frequency of 0 out of the modulo. The index counts drawn ticks, not
  // values, so 5 labels the first, sixth and eleventh.
  const bool label = freq >= 1 && index % freq == 0;
  const QString text = FormatFloat(text_.TickDisplayFormat(), value);
  const QFontMetrics fm(font());
  const int h = fm.height();
  const int w = fm.horizontalAdvance(text);
  const bool after = tickMarks_ != TfcTickMark::tmfcTopLeft;
  const bool before = tickMarks_ != TfcTickMark::tmfcBottomRight;
  p.setPen(Qt::black);
  if (Horizontal()) {
    if (after) {
      // Counting from the groove plus its inset keeps the mark clear of the thumb: with the
      // groove's bottom at 17 it runs from 25 to 29, and the label starts at 31.
      p.drawLine(at, g.bottom() + kGrooveInset + 3, at, g.bottom() + kGrooveInset + 7);
      if (label) DrawTickText(p, text, QRect(at - w / 2, g.bottom() + kGrooveInset + 9, w, h), value);
    }
    if (before) {
      p.drawLine(at, g.top() - 6, at, g.top() - 10);
      // With marks on both sides the labels stand only below or to the right, so none is drawn
      // twice.
      if (label && tickMarks_ == TfcTickMark::tmfcTopLeft)
        DrawTickText(p, text, QRect(at - w / 2, g.top() - 11 - h, w, h), value);
    }
  } else {
    if (after) {
      p.drawLine(g.right() + kGrooveInset + 3, at, g.right() + kGrooveInset + 7, at);
      if (label) DrawTickText(p, text, QRect(g.right() + kGrooveInset + 9, at - h / 2, w, h), value);
    }
    if (before) {
      p.drawLine(g.left() - 6, at, g.left() - 10, at);
      if (label && tickMarks_ == TfcTickMark::tmfcTopLeft)
        DrawTickText(p, text, QRect(g.left() - 11 - w, at - h / 2, w, h), value);
    }
  }
}

void TQyTrackBar::DrawTickText(QPainter& p, QString text, QRect rect, double value) {
  bool doDefault = true;
  // The handler gets this call's own copies of text and rect, so it can change them for this tick,
  // or clear doDefault to do the drawing itself.
  if (OnDrawTickText) OnDrawTickText(this, value, text, rect, doDefault);
  if (!doDefault) return;
  // Measured after the handler, which may have made the text longer. The rectangle only grows, to
  // the right and down.
  const QSize need = QFontMetrics(font()).size(Qt::TextSingleLine, text);
  rect.setWidth(std::max(rect.width(), need.width()));
  rect.setHeight(std::max(rect.height(), need.height()));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect, Qt::TextSingleLine, text);
}

void TQyTrackBar::DrawValueText(QPainter& p) {
  // The value itself, in the display format.
  const QString text = FormatFloat(text_.DisplayFormat(), position_);
  const QFontMetrics fm(font());
  const QSize size = fm.size(Qt::TextSingleLine, text);
  const QRect g = GrooveRect();
  QPoint at;
  // For the right and bottom places the offsets count inward from that edge, so a larger one moves
  // the text left or up.
  switch (text_.Position()) {
    case TQyTrackBarTextPosition::tbtLeft:
      at = {text_.OffsetX() + 3, g.center().y() - size.height() / 2 + text_.OffsetY()};
      break;
    case TQyTrackBarTextPosition::tbtRight:
      at = {width() - size.width() - text_.OffsetX() - 3, g.center().y() - size.height() / 2 + text_.OffsetY()};
      break;
    case TQyTrackBarTextPosition::tbtTop:
      at = {g.center().x() - size.width() / 2 + text_.OffsetX() + 3, text_.OffsetY() + 1};
      break;
    case TQyTrackBarTextPosition::tbtBottom:
      at = {g.center().x() - size.width() / 2 + text_.OffsetX() + 3,
            height() - size.height() - text_.OffsetY() - 3};
      break;
  }
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRect(at, size), Qt::TextSingleLine, text);
}

void TQyTrackBar::DrawThumb(QPainter& p, int x, int y) {
  if (!sliderVisible_) return;
  if (!thumbIcon_.isNull()) {
    // The colour of the bitmap's bottom-left pixel is the one made transparent.
    p.drawImage(x, y, WithTransparentColor(thumbIcon_, thumbIcon_.pixel(0, thumbIcon_.height() - 1)));
    return;
  }
  const QColor face = ToQColor(thumbColor_);
  const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  QPolygon shape;
  if (Horizontal()) {
    // A box with a point at its lower end. By default, drawn at 0,0, its corners are (0,0), (9,0),
    // (9,14), (5,19) and (0,14).
    const int w = thumbThickness_, h = thumbLength_, tip = w / 2;
    shape << QPoint(x, y) << QPoint(x + w - 1, y) << QPoint(x + w - 1, y + h - 1 - tip)
          << QPoint(x + tip, y + h - 1) << QPoint(x, y + h - 1 - tip);
  } else {
    const int w = thumbLength_, h = thumbThickness_, tip = h / 2;
    if (tickMarks_ == TfcTickMark::tmfcBottomRight)
      shape << QPoint(x, y) << QPoint(x + w - 1 - tip, y) << QPoint(x + w - 1, y + tip)
            << QPoint(x + w - 1 - tip, y + h - 1) << QPoint(x, y + h - 1);
    else if (tickMarks_ == TfcTickMark::tmfcTopLeft)
      shape << QPoint(x + tip, y) << QPoint(x + w - 1, y) << QPoint(x + w - 1, y + h - 1)
            << QPoint(x + tip, y + h - 1) << QPoint(x, y + tip);
    else
      shape << QPoint(x, y) << QPoint(x + w - 1, y) << QPoint(x + w - 1, y + h - 1) << QPoint(x, y + h - 1);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawPolygon(shape);
  // Raised: light on the edges facing up and left, dark on the others.
  for (int i = 0; i < shape.size(); ++i) {
    const QPoint a = shape[i], b = shape[(i + 1) % shape.size()];
    // Relies on the corners being listed clockwise: an edge running right without going down faces
    // up, and one running up without going right faces left. A new shape must keep that order.
    const bool lit = (b.x() > a.x() && b.y() <= a.y()) || (b.y() < a.y() && b.x() <= a.x());
    p.setPen(lit ? light : dark);
    p.drawLine(a, b);
  }
  p.restore();
}

// ------------------------------------------------------------ input

QPoint TQyTrackBar::CursorPos() const { return mapFromGlobal(QCursor::pos()); }

// Keeps the exception from passing through Qt's event handling. True means only that nothing was
// thrown; the position may not have moved.
bool TQyTrackBar::TrySetPosition(double v) {
  try {
    SetPosition(v);
    return true;
  } catch (const EInvalidOperation&) {
    return false;  // limits set the wrong way round: nothing moves
  }
}

void TQyTrackBar::mousePressEvent(QMouseEvent* e) {
  setFocus();
  QWidget::mousePressEvent(e);
  if (e->button() != Qt::LeftButton) return;
  const QPoint at = e->position().toPoint();
  // Takes clicks up to 2 pixels outside the groove. A press on the thumb goes to its own widget,
  // so it doesn't arrive here.
  if (!GrooveRect().adjusted(-2, -2, 2, 2).contains(at)) return;
  if (!timer_) timer_ = std::make_unique<TfcTrackRepeatTimer>([this] { RepeatTimerTick(); });
  // Read before the position changes: the jump below moves the thumb, and the repeat direction
  // must come from where it stood at the press.
  const QRect handle = thumb_->geometry();
  const bool before = Horizontal() ? at.x() < handle.left() : at.y() < handle.top();
  const double toStart = inverted_ ? increment_ : -increment_;
  const double step = before ? toStart : -toStart;
  // Only a horizontal bar that is not inverted jumps to the click; the others go one increment
  // toward it. By default a click at x = 70 gives 70 * 10 / 140 = 5.
  if (Horizontal() && !inverted_) {
    // The click's place, as a value from the minimum.
    TrySetPosition(min_ + std::trunc(at.x() * (max_ - min_) / (GrooveLength() + 10)));
  } else {
    TrySetPosition(position_ + step);
  }
  timer_->Step = step;
  // The first repeat waits 400 ms; RepeatTimerTick shortens the later waits to 100.
  timer_->SetInterval(400);
  timer_->SetEnabled(true);
}

void TQyTrackBar::mouseReleaseEvent(QMouseEvent* e) {
  QWidget::mouseReleaseEvent(e);
  if (timer_) timer_->SetEnabled(false);
}

// Steps toward the cursor's present place, only in the direction chosen at the press. It stops
// when the thumb reaches the cursor, the cursor leaves the bar sideways to the travel, or the
// limits throw; resuming takes a new press.
void TQyTrackBar::RepeatTimerTick() {
  timer_->SetInterval(100);
  const QPoint at = CursorPos();
  const bool off = Horizontal() ? at.y() < 0 || at.y() > height() : at.x() < 0 || at.x() > width();
  const QRect handle = thumb_->geometry();
  const bool nearSide = Horizontal() ? at.x() < handle.left() : at.y() < handle.top();
  const bool farSide = Horizontal() ? at.x() > handle.right() : at.y() > handle.bottom();
  const double s = timer_->Step;
  // Not inverted, the start of the axis lies toward smaller values.
  const bool towardStart = inverted_ ? s > 0 : s < 0;
  bool stepped = false;
  if (!off && nearSide && towardStart) stepped = TrySetPosition(position_ + (inverted_ ? increment_ : -increment_));
  else if (!off && farSide && !towardStart) stepped = TrySetPosition(position_ + (inverted_ ? -increment_ : increment_));
  if (!stepped) timer_->SetEnabled(false);
}

void TQyTrackBar::keyPressEvent(QKeyEvent* e) {
  // Flips the steps so that the keys follow the screen: Right moves the thumb right on an inverted
  // bar too, by lowering the value.
  const double sign = inverted_ ? -1.0 : 1.0;
  switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down: TrySetPosition(position_ + sign * increment_); break;
    case Qt::Key_Left:
    case Qt::Key_Up: TrySetPosition(position_ - sign * increment_); break;
    // PageSize is in value units, not increments: 2 with an increment of 0.5 moves four steps.
    case Qt::Key_PageDown: TrySetPosition(position_ + sign * PageSize); break;
    case Qt::Key_PageUp: TrySetPosition(position_ - sign * PageSize); break;
    default: QWidget::keyPressEvent(e); return;
  }
}

void TQyTrackBar::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  focused_ = true;
  // Repaints for the dotted frame, which paintEvent draws by hasFocus(), not by focused_.
  update();
}

void TQyTrackBar::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  focused_ = false;
  update();
}
