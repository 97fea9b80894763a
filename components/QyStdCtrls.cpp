/*
 * Implements a picture button and a decorated text label. The button picks a picture for its state
 * (normal, hover, down, disabled), then RedrawCaption composes the visible image from clean_,
 * greying it and drawing the caption on a copy. The label either paints a gradient, line and
 * shadow, or acts as a button with a hover colour and an optional arrow. Both remember their
 * position in saved_ on mouse enter, and the press offsets are measured from it, so enter has to
 * come before press.
 */
#include "components/QyStdCtrls.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "compat/datetime.h"
#include "components/QyRes.h"

// ---------------------------------------------------------------- TImgBtn

TImgBtn::TImgBtn(QWidget* owner) : TImage(owner), Ver(QStringLiteral("TImgBtn 2.0 (Vistamon)")) {}

void TImgBtn::Loaded() { SaveBounds(); }

// Only a check button can rest in the down picture; the other styles rest in pic_ whatever down_
// says.
const TPicture& TImgBtn::EnabledPicture() const {
  return style_ == TButtonStyle::bsCheck && down_ ? picDown_ : pic_;
}

// Ignored while disabled, so a new normal picture has to be set on an enabled button.
void TImgBtn::SetPic(const TPicture& p) {
  if (!enabled_) return;
  pic_ = p;
  Show(pic_);
  RedrawCaption();
  repaint();
}

void TImgBtn::SetPicDown(const TPicture& p) {
  if (enabled_) picDown_ = p;
}

void TImgBtn::SetPicOver(const TPicture& p) {
  if (enabled_) picOver_ = p;
}

void TImgBtn::SetPicGray(const TPicture& p) { picGray_ = p; }

void TImgBtn::SetStyle(TButtonStyle s) {
  style_ = s;
  Show(enabled_ ? pic_ : picGray_);
  RedrawCaption();
  update();
}

void TImgBtn::SetPicBtn(TImgBtn* templateButton) {
  if (templateButton == picBtn_) return;
  picBtn_ = templateButton;
  // A null template or the button itself is only remembered; there is nothing to copy.
  if (!templateButton || templateButton == this) return;
  SetPicDown(templateButton->PicDown());
  SetPicOver(templateButton->PicOver());
  // Comes last because SetPic also shows the picture and repaints. The three setters skip the copy
  // while this button is disabled.
  SetPic(templateButton->Pic());
}

void TImgBtn::SetFont(const QFont& f) {
  font_ = f;
  RedrawCaption();
}

void TImgBtn::SetFontColor(TColor c) {
  fontColor_ = c;
  RedrawCaption();
}

void TImgBtn::SetDown(bool down) {
  if (style_ != TButtonStyle::bsCheck || down == down_) return;
  down_ = down;
  Show(down ? picDown_ : pic_);
  RedrawCaption();
}

void TImgBtn::SetCaption(const QString& text) {
  if (text == caption_) return;
  caption_ = text;
  RedrawCaption();
}

void TImgBtn::changeEvent(QEvent* e) {
  TImage::changeEvent(e);
  // enabled_ is the button's own record of the state last drawn; comparing against it keeps a
  // repeated event from redrawing.
  if (e->type() == QEvent::EnabledChange && Enabled() != enabled_) EnabledChanged(Enabled());
}

void TImgBtn::EnabledChanged(bool enabled) {
  // Set before any drawing, since RedrawCaption reads enabled_ to choose between colour and grey.
  enabled_ = enabled;
  if (enabled) {
    Show(EnabledPicture());
  } else {
    MakeGray();
    // MakeGray makes nothing from a JPEG or PNG, so without a grey picture the button falls back
    // to its normal one.
    Show(picGray_.Empty() ? EnabledPicture() : picGray_);
  }
  if (!pressed_) RedrawCaption();
  repaint();
}

void TImgBtn::MakeGray() {
  if (!clean_.IsBitmap()) return;
  QImage gray = clean_.Image().convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < gray.height(); ++y) {
    // Fetched anew for each row because QImage pads rows to four bytes. A pixel of 200, 100, 30
    // becomes 110 in all three channels.
    uchar* px = gray.scanLine(y);
    for (int x = 0; x < gray.width(); ++x, px += 3) {
      const uchar mean = static_cast<uchar>((px[0] + px[1] + px[2]) / 3);
      px[0] = px[1] = px[2] = mean;
    }
  }
  picGray_ = TPicture::FromBitmap(gray);
}

void TImgBtn::RedrawCaption(bool shifted) {
  // JPEG, PNG and other pictures show as they are: no caption, no grey copy.
  if (!clean_.IsBitmap()) {
    SetPicture(clean_);
    return;
  }
  // Works on a copy so that captions never pile up on clean_: each redraw starts from the bare
  // picture.
  TPicture work = clean_;
  if (!enabled_) {
    MakeGray();
    work = picGray_;
  }
  if (!caption_.isEmpty() && !work.Empty()) {
    QImage& img = work.Image();
    QPainter p(&img);
    p.setFont(font_);
    p.setPen(ToQColor(fontColor_));
    // Centres on the control's size, not the picture's. A 40-pixel caption on a 100-pixel button
    // starts at x 30, or 31 when shifted for a press.
    const QRect r = QFontMetrics(font_).boundingRect(QRect(), Qt::TextSingleLine, caption_);
    const int shift = shifted ? 1 : 0;
    const int x = (width() - r.width()) / 2 + shift;
    const int y = (height() - r.height()) / 2 + shift;
    p.drawText(QRect(x, y, r.width(), r.height()), Qt::TextSingleLine, caption_);
  }
  SetPicture(work);
}

void TImgBtn::enterEvent(QEnterEvent* e) {
  TImage::enterEvent(e);
  // Must precede the move below: the saved position is the resting place that press, release and
  // leave return to.
  SaveBounds();
  if (!enabled_) return;
  // The advanced style lifts by one pixel. Resting at (10, 10) it hovers at (9, 9), goes to (11,
  // 11) when pressed with DownOffset, and back to (10, 10) on release.
  if (style_ == TButtonStyle::bsAdvanced) move(x() - 1, y() - 1);
  mouseInside_ = true;
  // A button without a hover picture keeps showing the one it has.
  if (style_ == TButtonStyle::bsCheck) {
    if (!down_ && !picOver_.Empty()) {
      Show(picOver_);
      RedrawCaption();
    }
    // Check buttons leave here, so OnMouseEnter is not called for them; leaveEvent treats
    // OnMouseLeave the same way.
    return;
  }
  if (!picOver_.Empty()) Show(down_ ? picDown_ : picOver_);
  RedrawCaption();
  if (OnMouseEnter) OnMouseEnter(this);
}

void TImgBtn::leaveEvent(QEvent* e) {
  TImage::leaveEvent(e);
  if (!enabled_) return;
  // An advanced button also returns without the press offset, so that
  // hovering never walks it across the form.
  if ((DownOffset || style_ == TButtonStyle::bsAdvanced) && saved_.isValid()) move(saved_.topLeft());
  mouseInside_ = false;
  if (style_ == TButtonStyle::bsCheck) {
    if (!down_) {
      Show(pic_);
      RedrawCaption();
    }
    return;
  }
  Show(pic_);
  RedrawCaption();
  if (OnMouseLeave) OnMouseLeave(this);
}

void TImgBtn::mousePressEvent(QMouseEvent* e) {
  TImage::mousePressEvent(e);
  if (!enabled_ || e->button() != Qt::LeftButton) return;
  pressed_ = true;
  if (mouseInside_) Show(picDown_);
  if (DownOffset) {
    // A button moved by code since the bounds were saved starts again from
    // where it is now.
    if (std::abs(x() - saved_.left()) < 2) move(saved_.left() + 1, saved_.top() + 1);
    else SaveBounds();
  }
  // A check button's caption stays put during a press; the other styles shift it one pixel right
  // and down.
  RedrawCaption(style_ != TButtonStyle::bsCheck);
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* e) {
  // The base class calls OnClick and OnMouseUp first, so handlers run while the button still looks
  // pressed, and enabled_ is tested after them.
  TImage::mouseReleaseEvent(e);
  if (!enabled_ || e->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (DownOffset && std::abs(x() - saved_.left()) < 2) move(saved_.topLeft());
  // A check button keeps its picture: the application sets Down.
  if (style_ != TButtonStyle::bsCheck) Show(pic_);
  RedrawCaption();
}

// ---------------------------------------------------------------- TQyLabel

TQyLabel::TQyLabel(QWidget* owner) : QLabel(owner) {
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  resize(width(), 15);
  SetFontColor(clBlack);
}

void TQyLabel::SetGradient(bool v) { Store(gradient_, v); }
void TQyLabel::SetGradientColor(TColor v) { Store(gradientColor_, v); }
void TQyLabel::SetGradientRtoL(bool v) { Store(gradientRtoL_, v); }
void TQyLabel::SetLine(bool v) { Store(line_, v); }
void TQyLabel::SetLineStyle(TPenStyle v) { Store(lineStyle_, v); }
void TQyLabel::SetLineColor(TColor v) { Store(lineColor_, v); }
// Widths below 1 are raised to 1, as are shadow sizes, so a line or shadow that is switched on
// keeps a visible extent.
void TQyLabel::SetLineWidth(int v) { Store(lineWidth_, std::max(v, 1)); }
void TQyLabel::SetShadow(bool v) { Store(shadow_, v); }
void TQyLabel::SetShadowColor(TColor v) { Store(shadowColor_, v); }
void TQyLabel::SetShadowSize(int v) { Store(shadowSize_, std::max(v, 1)); }
void TQyLabel::SetShadowPos(TShadowPosition v) { Store(shadowPos_, v); }
void TQyLabel::SetButtonOffset(bool v) { Store(buttonOffset_, v); }

void TQyLabel::SetButtonMode(bool v) {
  if (v == buttonMode_) return;
  buttonMode_ = v;
  setCursor(v ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void TQyLabel::SetShowArrowButton(bool v) {
  if (v == ShowArrowButton()) return;
  // The image doubles as the switch: paintEvent draws an arrow only while arrow_ is not null.
  // Magenta pixels become transparent.
  arrow_ = v ? WithTransparentColor(ResourceBitmap(kArrowBitmap), qRgb(255, 0, 255)) : QImage();
  update();
}

void TQyLabel::SetFontColor(TColor c) {
  fontColor_ = c;
  QPalette pal = palette();
  // QLabel paints its text from the palette while DrawCaption uses fontColor_, so both are set
  // together.
  pal.setColor(QPalette::WindowText, ToQColor(c));
  setPalette(pal);
}

// Blends column k of w towards white; k runs from 0 to w - 1 and w must be positive. A channel of
// 55 over four columns gives 105, 155, 205, 255, so the first column is already one step lighter.
QColor TQyLabel::GradientColumn(TColor start, int k, int w) {
  const QColor c = ToQColor(start);
  const auto channel = [&](int v) {
    return static_cast<int>(BankersRound(v + (k + 1.0) / w * (255 - v)));
  };
  return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
}

// Left-aligned text keeps a 4-pixel margin. In a 100 x 15 label, 40 x 13 text starts at x 60 when
// right-aligned or 30 when centred, and at y 1 when centred vertically.
QPoint TQyLabel::CaptionOrigin(const QSize& text) const {
  int x = 4;
  if (alignment() & Qt::AlignRight) x = width() - text.width();
  else if (alignment() & Qt::AlignHCenter) x = (width() - text.width()) / 2;
  int y = (height() - text.height()) / 2;
  if (alignment() & Qt::AlignTop) y = 1;
  else if (alignment() & Qt::AlignBottom) y = height() - text.height();
  return {x, y};
}

void TQyLabel::DrawCaption(QPainter& p) {
  const QFontMetrics fm(font());
  const QSize size = fm.size(Qt::TextSingleLine, text());
  const QPoint at = CaptionOrigin(size);
  if (shadow_) {
    const int s = shadowSize_;
    QPoint d;
    switch (shadowPos_) {
      case TShadowPosition::spLeftTop: d = {-s, -s}; break;
      case TShadowPosition::spLeftBottom: d = {-s, s}; break;
      case TShadowPosition::spRightBottom: d = {s, s}; break;
      case TShadowPosition::spRightTop: d = {s, -s}; break;
    }
    // The shadow goes first so that the caption covers it where they overlap.
    p.setPen(ToQColor(shadowColor_));
    p.drawText(QRect(at + d, size), Qt::TextSingleLine, text());
  }
  p.setPen(ToQColor(fontColor_));
  p.drawText(QRect(at, size), Qt::TextSingleLine, text());
}

void TQyLabel::paintEvent(QPaintEvent* e) {
  if (buttonMode_) {
    QLabel::paintEvent(e);
    if (arrow_.isNull()) return;
    // The label keeps room for the arrow right of its text.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int w = textWidth + arrow_.width() + 4;
    // Resizing only on a difference keeps painting from triggering itself again. Text 40 wide with
    // the 7-pixel arrow needs 51, and the arrow starts at 44.
    if (width() != w) resize(w, height());
    QPainter p(this);
    p.drawImage(textWidth + 4, (height() - arrow_.height()) / 2, arrow_);
    return;
  }
  // The caption is drawn again on top of the gradient, and only once with
  // a shadow, so that the plain label text never shows beside it.
  if (!gradient_ && !shadow_) QLabel::paintEvent(e);
  QPainter p(this);
  if (gradient_) {
    const int w = width();
    for (int k = 0; k < w; ++k) {
      // Right to left only mirrors the column: k 0, the strongest colour, lands on the right edge
      // and white on the left.
      const int x = gradientRtoL_ ? w - 1 - k : k;
      p.fillRect(x, 0, 1, height(), GradientColumn(gradientColor_, k, w));
    }
  }
  if (line_) {
    // Indexed by the numeric value of TPenStyle, so the order here has to follow that enum.
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                          Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen};
    p.setPen(QPen(ToQColor(lineColor_), lineWidth_, styles[static_cast<int>(lineStyle_)]));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
  if (gradient_ || shadow_) DrawCaption(p);
}

void TQyLabel::enterEvent(QEnterEvent* e) {
  QLabel::enterEvent(e);
  if (!buttonMode_) return;
  saved_ = geometry();
  // In button mode the gradient colour serves as the hover text colour; 0, which is black, means
  // no colour change.
  if (gradientColor_ != 0) {
    // Entering again while the hover colour is still on must not save that colour as the normal
    // one.
    if (!hoverApplied_) savedFontColor_ = fontColor_;
    hoverApplied_ = true;
    SetFontColor(gradientColor_);
  }
  mouseLeft_ = false;
}

void TQyLabel::RestoreFontColor() {
  if (!hoverApplied_) return;
  hoverApplied_ = false;
  SetFontColor(savedFontColor_);
}

void TQyLabel::leaveEvent(QEvent* e) {
  QLabel::leaveEvent(e);
  mouseLeft_ = true;
  // A label left while pressed keeps its hover colour; mouseReleaseEvent then restores it because
  // mouseLeft_ is set.
  if (buttonMode_ && !pressed_) RestoreFontColor();
}

void TQyLabel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  if (!buttonMode_ || e->button() != Qt::LeftButton) return;
  if (buttonOffset_ && saved_.isValid()) move(saved_.left() + 1, saved_.top() + 1);
  pressed_ = true;
}

void TQyLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // Runs in both modes, before the label moves back. Releasing outside the label cancels the
  // click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    OnClick(this);
  if (!buttonMode_ || e->button() != Qt::LeftButton) return;
  if (buttonOffset_ && saved_.isValid()) move(saved_.topLeft());
  pressed_ = false;
  if (mouseLeft_ || ShowArrowButton()) RestoreFontColor();
}
