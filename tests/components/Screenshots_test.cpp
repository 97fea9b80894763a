// Pictures of the controls for people to look at (not compared): layout,
// texts, and Chinese text in real characters rather than boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "components/FlashImage.h"
#include "components/ProgressBar.h"
#include "components/QyFonts.h"
#include "components/QyRes.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "components/qytrackbar.h"
#include "tests/support/QtApp.h"

namespace {

// A button face for the pictures below: a vertical gradient with a darker one-pixel border.
QImage Face(QSize size, QColor top, QColor bottom) {
  QImage img(size, QImage::Format_RGB888);
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(img.rect(), g);
  p.setPen(bottom.darker(150));
  // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height, so
  // without the -1 the right and bottom edges would fall outside the image.
  p.drawRect(img.rect().adjusted(0, 0, -1, -1));
  return img;
}

// Saves a widget as components_<name>.png. Only a failed save fails the test; the picture's
// content isn't checked.
void Save(QWidget& w, const char* name) {
  QDir().mkpath(SCREENSHOT_DIR);
  const QString path = QStringLiteral(SCREENSHOT_DIR "/components_%1.png").arg(name);
  EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
}

// Puts the controls on one form, each with settings that make its features visible, and saves the
// form, some single controls and the splash window. The controls are children of the form, which
// deletes them.
TEST(Screenshots, EveryControl) {
  testsupport::WidgetApp();
  QWidget form;
  form.resize(520, 330);
  form.setFont(QyFont(QString::fromUtf8("宋体"), 9));
  // A style sheet rule without a selector is passed on to the child widgets as well.
  form.setStyleSheet("background: #ECE9D8");

  auto* ok = new TImgBtn(&form);
  ok->setGeometry(10, 10, 80, 26);
  ok->SetPic(TPicture::FromBitmap(Face({80, 26}, QColor("#FDFDFD"), QColor("#C9D7EC"))));
  ok->SetFont(QyFont(QString::fromUtf8("宋体"), 10));
  ok->SetCaption(QString::fromUtf8("确定"));
  auto* grey = new TImgBtn(&form);
  grey->setGeometry(100, 10, 80, 26);
  grey->SetPic(TPicture::FromBitmap(Face({80, 26}, QColor("#FFF0C0"), QColor("#E0A030"))));
  grey->SetCaption("Disabled");
  // Comes last because a disabled button ignores pictures given to it; the grey copy is made from
  // the picture set above.
  grey->SetEnabled(false);

  auto* title = new TQyLabel(&form);
  title->setGeometry(10, 46, 240, 22);
  title->setText(QString::fromUtf8("设备列表 Device list"));
  title->SetGradient(true);
  // Written 0xBBGGRR, so this is red 1E, green 5A, blue A0: a dark blue.
  title->SetGradientColor(0xA05A1E);
  title->SetShadow(true);
  title->SetShadowColor(clBlack);
  title->SetShadowPos(TShadowPosition::spRightBottom);
  title->SetFontColor(clWhite);
  title->SetLine(true);
  auto* link = new TQyLabel(&form);
  link->setGeometry(270, 46, 100, 22);
  link->setText(QString::fromUtf8("画面分割"));
  link->SetButtonMode(true);
  link->SetShowArrowButton(true);

  auto* progress = new TShapeProgress(&form);
  progress->setGeometry(10, 78, 240, 16);
  progress->ShowPercent = true;
  progress->PercentAlign = 2;
  progress->SetMax(100);
  progress->SetPosition(63);

  auto* spin = new TSpinEdit(&form);
  spin->setGeometry(270, 76, 80, 22);
  // The maximum is raised before the value, so that 37777 is in range when it is set.
  spin->SetMaxValue(65535);
  spin->SetValue(37777);

  auto* volume = new TQyTrackBar(&form);
  volume->setGeometry(10, 104, 300, 60);
  volume->SetMax(100);
  volume->SetFrequency(10);
  volume->TextAttributes().SetTickLabelFrequency(2);
  volume->SetTrackPartialFillColor(clLime);
  volume->SetPosition(40);
  auto* both = new TQyTrackBar(&form);
  both->setGeometry(10, 170, 300, 70);
  both->SetTickMarks(TfcTickMark::tmfcBoth);
  both->SetMin(1);
  both->SetMax(100);
  // From 1 to 100 is 99, and 99 / 11 = 9, so steps of 11 land exactly on both ends.
  both->SetFrequency(11);
  both->SetSelStart(20);
  both->SetSelEnd(60);
  both->SetPosition(75);
  auto* vertical = new TQyTrackBar(&form);
  vertical->SetOrientation(TQyTrackBarOrientation::trfcVertical);
  vertical->setGeometry(330, 104, 60, 200);
  vertical->TextAttributes().SetTickLabelFrequency(5);
  vertical->SetPosition(3);

  auto* icon = new TImage(&form);
  icon->setGeometry(410, 104, 48, 48);
  icon->SetPicture(TPicture::FromBitmap(ProgramIconImage(3, 48)));

  // Grabbing the form paints its children too; the calls after it save single controls at their
  // own size.
  Save(form, "all");
  Save(*ok, "imgbtn");
  Save(*title, "label");
  Save(*volume, "trackbar");

  TfrmStartupFlash splash;
  QImage picture = Face({355, 210}, QColor("#1E5AA8"), QColor("#0B2750"));
  {
    // The painter lives only in this block, so painting has ended before the picture is saved.
    QPainter p(&picture);
    p.drawImage(20, 20, ProgramIconImage(3, 64));
    p.setPen(Qt::white);
    p.setFont(QyFont("Arial Black", 20));
    p.drawText(QRect(0, 100, 355, 40), Qt::AlignCenter, "Vistamon");
    p.setFont(QyFont(QString::fromUtf8("宋体"), 12));
    p.drawText(QRect(0, 140, 355, 30), Qt::AlignCenter, QString::fromUtf8("集中监控客户端"));
  }
  const QString file = QStringLiteral(SCREENSHOT_DIR "/splash_source.png");
  // The splash reads its picture from disk, so the test stops here if the file wasn't written;
  // LoadFile would otherwise hide the panel.
  ASSERT_TRUE(picture.save(file));
  splash.LoadFile(file);
  // grab() renders the window without showing it, so ShowSplash and its wait of three seconds
  // aren't needed.
  Save(splash, "splash");
}

}  // namespace
