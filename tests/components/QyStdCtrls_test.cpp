/*
 * Checks the image button and the label through what they show: picture pixels, position, colours
 * and the notifications they raise. The button fixture gives each state its own solid colour, so
 * one pixel tells which picture is in use. Mouse entering and leaving is sent by the input
 * helpers, while presses and releases come from QTest. Caption tests use white pictures instead
 * and look for dark pixels.
 */
#include "components/QyStdCtrls.h"

#include <gtest/gtest.h>

#include <QTest>


#include "components/QyRes.h"
#include "tests/components/Input.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// RGB888 has no alpha channel, so the colours read back are exactly those filled in.
QImage Solid(QColor c, int w = 40, int h = 20) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(c);
  return img;
}

using input::Enter;
using input::Leave;

// The rectangle of the pixels darker than mid-grey: where the caption went.
QRect DarkArea(const QImage& img) {
  // Starts empty and grows by union with each dark pixel; with no dark pixel it stays empty, which
  // is how tests prove that no caption was drawn.
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) r |= QRect(x, y, 1, 1);
  return r;
}

// A fresh button at (10, 10) for each test, with red, green and blue for normal, down and over,
// and counters for its notifications.
class ImgBtn : public ::testing::Test {
 protected:
  ImgBtn() {
    form_.resize(200, 100);
    // The form is the parent and deletes the button, so the plain pointer needs no cleanup.
    btn_ = new TImgBtn(&form_);
    btn_->setGeometry(10, 10, 40, 20);
    btn_->SetPic(TPicture::FromBitmap(Solid(Qt::red)));
    btn_->SetPicDown(TPicture::FromBitmap(Solid(Qt::green)));
    btn_->SetPicOver(TPicture::FromBitmap(Solid(Qt::blue)));
    btn_->OnMouseEnter = [this](QWidget*) { ++entered_; };
    btn_->OnMouseLeave = [this](QWidget*) { ++left_; };
    btn_->OnClick = [this](QWidget*) { ++clicks_; };
    btn_->Loaded();
  }
  // 'P' normal, 'D' down, 'O' over, '?' anything else.
  char Shown() const {
    const QColor c = btn_->Picture().Image().pixelColor(0, 0);
    if (c == Qt::red) return 'P';
    if (c == Qt::green) return 'D';
    if (c == Qt::blue) return 'O';
    return '?';
  }

  // Has to stay the first member: Qt requires an application before a QWidget such as form_ is
  // constructed, and members are built in the order they are declared.
  QApplication& app_ = testsupport::WidgetApp();
  QWidget form_;
  TImgBtn* btn_;
  int entered_ = 0, left_ = 0, clicks_ = 0;
};

TEST_F(ImgBtn, PictureAndNotificationsFollowTheStyle) {
  struct Case {
    TButtonStyle style;
    const char* shown;  // after enter, press, release, leave
    int notices;        // OnMouseEnter and OnMouseLeave each
    QPoint hover;       // where the button sits while the mouse is over it
  };
  // Read "ODPP" as over, down, normal, normal: after the release the normal picture returns
  // although the mouse is still there. The check style holds its down picture until the mouse
  // leaves and sends no enter or leave notices. The advanced style moves one pixel up and left
  // under the mouse.
  const Case cases[] = {
      {TButtonStyle::bsBasic, "ODPP", 1, {10, 10}},
      {TButtonStyle::bsCheck, "ODDP", 0, {10, 10}},
      {TButtonStyle::bsAdvanced, "ODPP", 1, {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    // One button serves all the styles, so the counters start again for each case.
    entered_ = left_ = clicks_ = 0;
    btn_->SetStyle(c.style);
    std::string shown;
    Enter(btn_);
    shown += Shown();
    EXPECT_EQ(btn_->pos(), c.hover);
    QTest::mousePress(btn_, Qt::LeftButton, {}, QPoint(5, 5));
    shown += Shown();
    QTest::mouseRelease(btn_, Qt::LeftButton, {}, QPoint(5, 5));
    shown += Shown();
    Leave(btn_);
    shown += Shown();
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(entered_, c.notices);
    EXPECT_EQ(left_, c.notices);
    EXPECT_EQ(clicks_, 1);
    // Every style ends where it began, so the next case can rely on (10, 10).
    EXPECT_EQ(btn_->pos(), QPoint(10, 10));
  }
}

TEST_F(ImgBtn, DownSwitchesOnlyACheckButton) {
  btn_->SetDown(true);
  // Outside the check style SetDown has no effect, and the request isn't remembered either: the
  // picture is still normal.
  EXPECT_FALSE(btn_->Down());
  EXPECT_EQ(Shown(), 'P');
  btn_->SetStyle(TButtonStyle::bsCheck);
  btn_->SetDown(true);
  EXPECT_TRUE(btn_->Down());
  EXPECT_EQ(Shown(), 'D');
  Enter(btn_);  // a down check button keeps its picture under the mouse
  EXPECT_EQ(Shown(), 'D');
  btn_->SetDown(false);
  EXPECT_EQ(Shown(), 'P');
  // Without a hover picture the button doesn't vanish under the mouse.
  Leave(btn_);
  btn_->SetPicOver(TPicture());
  Enter(btn_);
  EXPECT_EQ(Shown(), 'P');
}

TEST_F(ImgBtn, PressOffsetMovesOnlyAButtonThatStayedPut) {
  btn_->DownOffset = true;
  Enter(btn_);
  QTest::mousePress(btn_, Qt::LeftButton, {}, QPoint(5, 5));
  // DownOffset adds one pixel each way to the saved place, from (10, 10) to (11, 11), and the
  // release takes it back.
  EXPECT_EQ(btn_->pos(), QPoint(11, 11));
  QTest::mouseRelease(btn_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(btn_->pos(), QPoint(10, 10));
  // Moved by code while the mouse is over it: no snap back, bounds saved anew.
  btn_->move(50, 10);
  QTest::mousePress(btn_, Qt::LeftButton, {}, QPoint(5, 5));
  // The button is no longer at its saved place, so the press leaves out the offset; with it the
  // position would be (51, 11).
  EXPECT_EQ(btn_->pos(), QPoint(50, 10));
  QTest::mouseRelease(btn_, Qt::LeftButton, {}, QPoint(5, 5));
  Leave(btn_);
  EXPECT_EQ(btn_->pos(), QPoint(50, 10));
}

TEST_F(ImgBtn, DisablingABitmapButtonShowsItsGreyCopy) {
  QImage img = Solid(Qt::white);
  img.setPixelColor(0, 0, QColor(30, 60, 90));
  img.setPixelColor(1, 0, QColor(255, 255, 254));
  btn_->SetPic(TPicture::FromBitmap(img));
  // Disabling a bitmap button overwrites this yellow with a grey copy made from Pic.
  btn_->SetPicGray(TPicture::FromBitmap(Solid(Qt::yellow)));  // replaced
  btn_->SetEnabled(false);
  ASSERT_TRUE(btn_->PicGray().IsBitmap());
  // Grey is the plain mean of the channels, (30 + 60 + 90) / 3 = 60, not a weighted one. The next
  // pixel shows that it is cut, not rounded: 764 / 3 = 254.67 gives 254.
  EXPECT_EQ(btn_->PicGray().Image().pixelColor(0, 0), QColor(60, 60, 60));
  EXPECT_EQ(btn_->PicGray().Image().pixelColor(1, 0), QColor(254, 254, 254));
  EXPECT_EQ(btn_->Picture().Image().pixelColor(0, 0), QColor(60, 60, 60));
  // Pictures given to a disabled button are ignored; enabling shows Pic.
  btn_->SetPic(TPicture::FromBitmap(Solid(Qt::blue)));
  btn_->SetEnabled(true);
  EXPECT_EQ(btn_->Picture().Image().pixelColor(0, 0), QColor(30, 60, 90));
  // A disabled parent leaves the button's own state alone.
  form_.setEnabled(false);
  // QWidget::isEnabled would be false under a disabled parent; Enabled() reports only what was set
  // on the button itself.
  EXPECT_TRUE(btn_->Enabled());
  EXPECT_EQ(btn_->Picture().Image().pixelColor(0, 0), QColor(30, 60, 90));
}

TEST_F(ImgBtn, CaptionIsCentredAndShiftedWhilePressed) {
  btn_->resize(60, 24);
  // White under the caption in both states, so that the dark pixels are the text alone.
  btn_->SetPic(TPicture::FromBitmap(Solid(Qt::white, 60, 24)));
  btn_->SetPicDown(TPicture::FromBitmap(Solid(Qt::white, 60, 24)));
  btn_->SetCaption("OK");
  const QRect idle = DarkArea(btn_->Picture().Image());
  ASSERT_FALSE(idle.isEmpty());
  // The tolerance is for the letters' own shapes: the dark area is the ink, not the text's full
  // line box.
  EXPECT_NEAR(idle.center().x(), 30, 2);
  EXPECT_NEAR(idle.center().y(), 12, 3);
  Enter(btn_);
  QTest::mousePress(btn_, Qt::LeftButton, {}, QPoint(5, 5));
  // The whole ink rectangle moves by (1, 1), so the text is shifted and not redrawn in another
  // size.
  EXPECT_EQ(DarkArea(btn_->Picture().Image()), idle.translated(1, 1));
  QTest::mouseRelease(btn_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(DarkArea(btn_->Picture().Image()), idle);
  // The pictures themselves stay clean.
  EXPECT_TRUE(DarkArea(btn_->Pic().Image()).isEmpty());
  // A check button's caption doesn't move.
  btn_->SetStyle(TButtonStyle::bsCheck);
  QTest::mousePress(btn_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(DarkArea(btn_->Picture().Image()), idle);
}

TEST_F(ImgBtn, JpegAndPngPicturesGetNoCaptionAndNoGreyCopy) {
  TempFolder dir;
  for (const char* ext : {"png", "jpg"}) {
    SCOPED_TRACE(ext);
    const QString file = QString::fromStdString(dir.Dir) + "/pic." + ext;
    // QImage::save picks the format from the file's extension.
    ASSERT_TRUE(Solid(Qt::white).save(file));
    TPicture pic;
    ASSERT_TRUE(pic.LoadFromFile(file));
    // Only bitmap pictures get a caption and a grey copy, and this flag tells them apart; a
    // picture loaded from PNG or JPEG isn't one.
    EXPECT_FALSE(pic.IsBitmap());
    // The round before left the button disabled, and a disabled button ignores new pictures, so it
    // is enabled before SetPic.
    btn_->SetEnabled(true);
    btn_->SetPicGray(TPicture());
    btn_->SetPic(pic);
    btn_->SetCaption(QStringLiteral("Caption %1").arg(ext));
    EXPECT_TRUE(DarkArea(btn_->Picture().Image()).isEmpty());
    btn_->SetEnabled(false);
    EXPECT_TRUE(btn_->PicGray().Empty());
    // With no grey picture to show, the disabled button keeps its normal white one.
    EXPECT_EQ(btn_->Picture().Image().pixelColor(3, 3), QColor(Qt::white));
  }
}

TEST_F(ImgBtn, TemplateButtonPicturesAreCopiedOnce) {
  TImgBtn templ;
  templ.SetPic(TPicture::FromBitmap(Solid(Qt::cyan)));
  btn_->SetPicBtn(&templ);
  EXPECT_EQ(btn_->Picture().Image().pixelColor(0, 0), QColor(Qt::cyan));
  // The template's pictures are taken over at SetPicBtn; a later change to the template doesn't
  // reach the button.
  templ.SetPic(TPicture::FromBitmap(Solid(Qt::magenta)));
  EXPECT_EQ(btn_->Pic().Image().pixelColor(0, 0), QColor(Qt::cyan));
}

class QyLabel : public ::testing::Test {
 protected:
  QApplication& app_ = testsupport::WidgetApp();
  TQyLabel label_;
};

TEST_F(QyLabel, GradientRunsFromItsColourToWhite) {
  label_.resize(100, 30);
  label_.setText("Gradient");
  label_.SetGradient(true);  // clBlue: RGB 0, 0, 255
  QImage img = label_.grab().toImage();
  // Column x lies (x + 1) / width of the way to white, so column 0 is already 1/100 along and
  // column 99 is fully white.
  EXPECT_EQ(img.pixelColor(0, 0), QColor(3, 3, 255));  // 2.55 rounds to 3
  EXPECT_EQ(img.pixelColor(99, 0), QColor(255, 255, 255));
  // Right to left mirrors the columns: the start colour is now at 99 and white at 0.
  label_.SetGradientRtoL(true);
  img = label_.grab().toImage();
  EXPECT_EQ(img.pixelColor(99, 0), QColor(3, 3, 255));
  EXPECT_EQ(img.pixelColor(0, 0), QColor(255, 255, 255));
  // Halves round to even: 0 + 1/2 x 255 = 127.5 gives 128, 1 + 254/2 = 128.
  EXPECT_EQ(TQyLabel::GradientColumn(0x000000, 0, 2), QColor(128, 128, 128));
}

TEST_F(QyLabel, SizesBelowOneReadBackAsOne) {
  for (int v : {0, -3}) {
    label_.SetLineWidth(v);
    label_.SetShadowSize(v);
    EXPECT_EQ(label_.LineWidth(), 1);
    EXPECT_EQ(label_.ShadowSize(), 1);
  }
}

TEST_F(QyLabel, ButtonModeHoverColourAndArrow) {
  label_.setText("Menu");
  label_.SetButtonMode(true);
  label_.SetFontColor(clBlack);
  // Here 0 stands for "none", so black can't be chosen as a hover colour.
  label_.SetGradientColor(0);  // no hover colour
  Enter(&label_);
  EXPECT_EQ(label_.FontColor(), clBlack);
  Leave(&label_);
  label_.SetGradientColor(clRed);
  Enter(&label_);
  EXPECT_EQ(label_.FontColor(), clRed);
  Leave(&label_);
  // Leaving brings back the colour from before the mouse came, so the hover colour doesn't
  // overwrite the font colour for good.
  EXPECT_EQ(label_.FontColor(), clBlack);

  const QImage arrow = ResourceBitmap(kArrowBitmap);
  ASSERT_EQ(arrow.size(), QSize(7, 7));
  EXPECT_EQ(arrow.pixelColor(0, 0), QColor(255, 0, 255));
  for (int row = 0; row < 7; ++row) {
    int black = 0;
    for (int x = 0; x < 7; ++x) black += arrow.pixelColor(x, row) == Qt::black;
    // The arrow points down: 5, 3 and 1 black pixels in rows 3 to 5, and none in the other rows.
    EXPECT_EQ(black, row == 3 ? 5 : row == 4 ? 3 : row == 5 ? 1 : 0) << row;
  }
  label_.SetShowArrowButton(true);
  label_.grab();
  // The label's width becomes the text's advance plus the 7-pixel arrow plus 4 more; it is read
  // after grab(), which paints the label.
  EXPECT_EQ(label_.width(), label_.fontMetrics().horizontalAdvance("Menu") + 7 + 4);
}

}  // namespace
