#pragma once
// The two most used controls: TImgBtn, a picture button that swaps between
// its normal, hover, pressed and grey pictures and draws its caption onto the
// picture, and TQyLabel, a label with a gradient, an underline, a shadowed
// caption and a link-button mode.
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QString>

#include "components/QyGraphics.h"

enum class TButtonStyle { bsBasic, bsCheck, bsAdvanced };
enum class TShadowPosition { spLeftTop, spLeftBottom, spRightBottom, spRightTop };
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };

class TImgBtn : public TImage {
  Q_OBJECT
  // The translator sets the caption through this property.
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
 public:
  explicit TImgBtn(QWidget* owner = nullptr);

  const TPicture& Pic() const { return pic_; }
  const TPicture& PicDown() const { return picDown_; }
  const TPicture& PicOver() const { return picOver_; }
  const TPicture& PicGray() const { return picGray_; }
  // Pictures reach a disabled button only as PicGray.
  void SetPic(const TPicture& p);
  void SetPicDown(const TPicture& p);
  void SetPicOver(const TPicture& p);
  void SetPicGray(const TPicture& p);

  bool DownOffset = false;
  QString Ver;

  TButtonStyle Style() const { return style_; }
  void SetStyle(TButtonStyle s);
  TImgBtn* PicBtn() const { return picBtn_; }
  // Copies the template's pictures once; later changes of it don't reach here.
  void SetPicBtn(TImgBtn* templateButton);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& f);
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor c);
  bool Down() const { return down_; }
  void SetDown(bool down);  // check buttons only
  // The button's own enabled state (a disabled parent doesn't grey it).
  bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
  void SetEnabled(bool enabled) { setEnabled(enabled); }
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& text);

  // Call once the button is placed: the press offset measures from here.
  void Loaded();

  std::function<void(QWidget* sender)> OnMouseEnter;
  std::function<void(QWidget* sender)> OnMouseLeave;

 protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void SaveBounds() { saved_ = geometry(); }
  void Show(const TPicture& p) { clean_ = p; }
  // The picture the enabled button shows in its present down state.
  const TPicture& EnabledPicture() const;
  void MakeGray();
  void RedrawCaption(bool shifted = false);
  void EnabledChanged(bool enabled);

  TPicture pic_, picDown_, picOver_, picGray_;
  TPicture clean_;  // the shown picture before the caption went onto it
  TButtonStyle style_ = TButtonStyle::bsBasic;
  QPointer<TImgBtn> picBtn_;
  QFont font_;
  TColor fontColor_ = clBlack;
  bool down_ = false;
  QString caption_;
  bool mouseInside_ = false;
  bool pressed_ = false;
  bool enabled_ = true;
  QRect saved_;
};

class TQyLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TQyLabel(QWidget* owner = nullptr);

  bool Gradient() const { return gradient_; }
  void SetGradient(bool v);
  TColor GradientColor() const { return gradientColor_; }
  void SetGradientColor(TColor v);
  bool GradientRtoL() const { return gradientRtoL_; }
  void SetGradientRtoL(bool v);
  bool Line() const { return line_; }
  void SetLine(bool v);
  TPenStyle LineStyle() const { return lineStyle_; }
  void SetLineStyle(TPenStyle v);
  TColor LineColor() const { return lineColor_; }
  void SetLineColor(TColor v);
  int LineWidth() const { return lineWidth_; }
  void SetLineWidth(int v);  // below 1 is stored as 1
  bool Shadow() const { return shadow_; }
  void SetShadow(bool v);
  TColor ShadowColor() const { return shadowColor_; }
  void SetShadowColor(TColor v);
  int ShadowSize() const { return shadowSize_; }
  void SetShadowSize(int v);  // below 1 is stored as 1
  TShadowPosition ShadowPos() const { return shadowPos_; }
  void SetShadowPos(TShadowPosition v);
  bool ButtonMode() const { return buttonMode_; }
  void SetButtonMode(bool v);
  bool ButtonOffset() const { return buttonOffset_; }
  void SetButtonOffset(bool v);
  bool ShowArrowButton() const { return !arrow_.isNull(); }
  void SetShowArrowButton(bool v);

  // The caption's colour (the font colour of the original).
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor c);

  // The gradient's colour in column k from the start edge, for a width w.
  static QColor GradientColumn(TColor start, int k, int w);

  std::function<void(QWidget* sender)> OnClick;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  template <typename T>
  void Store(T& field, T value) {
    if (field == value) return;
    field = value;
    update();
  }
  QPoint CaptionOrigin(const QSize& text) const;
  void DrawCaption(QPainter& p);
  void RestoreFontColor();

  bool gradient_ = false;
  TColor gradientColor_ = clBlue;
  bool gradientRtoL_ = false;
  bool line_ = false;
  TPenStyle lineStyle_ = TPenStyle::psSolid;
  TColor lineColor_ = clBlack;
  int lineWidth_ = 1;
  bool shadow_ = false;
  TColor shadowColor_ = clWhite;
  int shadowSize_ = 1;
  TShadowPosition shadowPos_ = TShadowPosition::spLeftTop;
  bool buttonMode_ = false;
  bool buttonOffset_ = false;
  QImage arrow_;
  TColor fontColor_ = clBlack;
  TColor savedFontColor_ = clBlack;
  bool hoverApplied_ = false;
  bool pressed_ = false;
  bool mouseLeft_ = false;
  QRect saved_;
};
