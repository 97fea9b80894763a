#pragma once
// A panel that shows one media file: any picture Qt reads, filling the panel.
// Flash movies (".SWF") have no player on this platform: the panel takes its
// colour and stays as it was, as where the movie control was not installed.
#include <QString>
#include <QWidget>

#include "components/QyGraphics.h"

class TFlashImage : public QWidget {
  Q_OBJECT
 public:
  explicit TFlashImage(QWidget* owner = nullptr);

  // Loads FileName and shows the panel when it could, hides it when not.
  void LoadMedia();
  // The loaded picture's size; 400 x 200 without one.
  int MediaWidth() const;
  int MediaHeight() const;
  TImage* PictureControl() const { return image_; }

  QString FileName;
  TColor PanelColor = clBlack;
  int MediaKind = 0;  // 0 none, 1 movie, 2 picture
  bool PicTransparent = false;
  bool PicStretch = false;

  std::function<void(QWidget*)> OnClick;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  TImage* image_ = nullptr;  // made on first use
};

// The borderless start-up splash: one picture, centred on its monitor for
// three seconds while the program keeps handling its events.
class TfrmStartupFlash : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmStartupFlash(QWidget* owner = nullptr);

  void LoadFile(const QString& path);
  void ShowSplash();
  TFlashImage* Panel() const { return panel_; }
  const QString& FileName() const { return fileName_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  TFlashImage* panel_;
  QString fileName_;
};
