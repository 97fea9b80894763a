/*
 * Shows a picture file in a panel and uses that panel as a timed start-up splash. LoadFile hands
 * the path to the panel, lets it load and then takes the window size from it; ShowSplash centres
 * the window by that size, so the file has to be loaded first. The resize events pass the window's
 * size on to the panel and its picture control.
 */
#include "components/FlashImage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>

#include "compat/qt/qtsink.h"

// -------------------------------------------------------------- TFlashImage

TFlashImage::TFlashImage(QWidget* owner) : QWidget(owner) {}

void TFlashImage::LoadMedia() {
  // The extension alone decides, in upper or lower case: "intro.swf" is kind 1, and a name without
  // an extension is kind 2.
  MediaKind = QFileInfo(FileName).suffix().toUpper() == QStringLiteral("SWF") ? 1 : 2;
  if (MediaKind == 1) {
    // No movie player here: the panel keeps its visibility, in its colour.
    update();
    return;
  }
  if (!image_) {
    image_ = new TImage(this);
    image_->setGeometry(rect());
    image_->Stretch = true;
    image_->OnClick = [this](QWidget*) {
      if (OnClick) OnClick(this);
    };
    image_->show();
  }
  image_->Stretch = PicStretch;
  image_->Center = true;
  image_->Transparent = PicTransparent;
  TPicture picture;
  const bool loaded = picture.LoadFromFile(FileName);
  // A failed load leaves the control's former picture in place and just hides the panel.
  if (loaded) image_->SetPicture(picture);
  setVisible(loaded);
  update();
}

int TFlashImage::MediaWidth() const {
  return image_ && !image_->Picture().Empty() ? image_->Picture().Width() : 400;
}

int TFlashImage::MediaHeight() const {
  return image_ && !image_->Picture().Empty() ? image_->Picture().Height() : 200;
}

void TFlashImage::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), ToQColor(PanelColor));
}

void TFlashImage::resizeEvent(QResizeEvent*) {
  if (image_) image_->setGeometry(rect());
}

// --------------------------------------------------------- TfrmStartupFlash

TfrmStartupFlash::TfrmStartupFlash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint), panel_(new TFlashImage(this)) {
  resize(355, 210);
}

void TfrmStartupFlash::resizeEvent(QResizeEvent*) { panel_->setGeometry(rect()); }

void TfrmStartupFlash::LoadFile(const QString& path) {
  fileName_ = path;
  panel_->FileName = path;
  panel_->LoadMedia();
  compat::PumpEvents();
  resize(panel_->MediaWidth(), panel_->MediaHeight());
}

void TfrmStartupFlash::ShowSplash() {
  const QRect monitor = (screen() ? screen() : QGuiApplication::primaryScreen())->geometry();
  // On a 1920 pixel wide monitor starting at 0, a 400 pixel wide splash gets x = 760.
  move(monitor.left() + (monitor.width() - width()) / 2, monitor.top() + (monitor.height() - height()) / 2);
  show();
  compat::WaitWithEvents(2000);
  panel_->repaint();
  compat::WaitWithEvents(1000);
}
