/*
 * Resolves the program and skin folders, loads the skin's colours and pictures, and names snapshot
 * files. InitSkinPaths fills AppPath and SkinPath, which are empty before it, so it has to run
 * ahead of code that builds a path from them. The QImage and QPixmap loaders decode into a
 * temporary image and assign the target only when that worked. Snapshot naming joins the disk
 * manager registered here with an index object that is created on first use and then kept.
 */
#include "core/SkinData.h"

#include <QImage>
#include <QPixmap>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "components/QyGraphics.h"
#include "components/QyStdCtrls.h"
#include "core/DiskManagerView.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"

std::string AppPath;
std::string SkinPath;
TUIData* UIData = nullptr;
std::unique_ptr<TImageIndex> SnapshotIndex;

namespace {

// Not owned: nothing here frees it, so it has to be set back to nullptr before the manager goes
// away.
TDiskManagerView* snapshotDisks = nullptr;

// An unresolved path and an undecodable file both come back as a null image, so callers need a
// single isNull test.
QImage ReadPicture(const std::string& fileName) {
  const std::string path = compat::LocalPath(fileName);
  return path.empty() ? QImage() : QImage(QString::fromStdString(path));
}

QImage WithFuchsiaTransparent(const QImage& source) { return WithTransparentColor(source, qRgb(255, 0, 255)); }

}  // namespace

std::string SkinFolder(const std::string& programFolder, int skinUI) {
  return programFolder + (skinUI == 1 ? "skin/black/" : "skin/blue/");
}

// SkinFolder gets no program folder here, so ShippedPath receives a relative path such as
// "skin/blue/".
std::string ShippedSkinFolder(int skinUI) {
  return compat::IncludeTrailingSlash(compat::ShippedPath(SkinFolder(std::string(), skinUI)));
}

void InitSkinPaths() {
  AppPath = compat::AppPath();
  SkinPath = ShippedSkinFolder(ReadParamInt("SKINUI", 0));
}

void TUIData::LoadSkin(const std::string& folder) {
  const compat::TIniFile ini(compat::LocalPath(folder + "skin.ini"));
  // The field's current value is passed as the default. Loading a second skin into the same object
  // therefore keeps the first skin's colour for a key the second one lacks.
  auto read = [&ini](const char* key, std::uint32_t& field) {
    field = static_cast<std::uint32_t>(ini.ReadInteger("COLOR", key, static_cast<int>(field)));
  };
  read("PlayDateColor", PlayDateColor);
  read("DeviceTreeColor", DeviceTreeColor);
  read("PlayTimeBarTitle", PlayTimeBarTitle);
  read("PlayTimeBarColor", PlayTimeBarColor);
  read("MainColor", MainColor);
  read("MessageBoxColor", MessageBoxColor);
  read("PreviewBarColor", PreviewBarColor);
}

// Swaps red and blue and makes the colour opaque: 0xF0CAA6 has red A6, green CA and blue F0, which
// gives 0xFFA6CAF0.
std::uint32_t SkinColorToRgb(std::uint32_t color) {
  return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void LoadPictureFile(TPicture& picture, const std::string& fileName) {
  const std::string path = compat::LocalPath(fileName);
  if (!path.empty()) picture.LoadFromFile(QString::fromStdString(path));
}

void LoadPictureFile(QImage& picture, const std::string& fileName) {
  QImage image = ReadPicture(fileName);
  if (!image.isNull()) picture = std::move(image);
}

void LoadPictureFile(QPixmap& picture, const std::string& fileName) {
  const QImage image = ReadPicture(fileName);
  if (!image.isNull()) picture = QPixmap::fromImage(image);
}

void LoadButtonPictures(TImgBtn* button, const std::string& folder, const std::string& normal,
                        const std::string& over, const std::string& down) {
  // The button's present pictures are the starting values, so a load that fails simply sets the
  // same picture again.
  TPicture pic = button->Pic(), picOver = button->PicOver(), picDown = button->PicDown();
  LoadPictureFile(pic, folder + normal);
  LoadPictureFile(picOver, folder + over);
  LoadPictureFile(picDown, folder + down);
  button->SetPic(pic);
  button->SetPicOver(picOver);
  button->SetPicDown(picDown);
}

void LoadTransparentGraphic(TPicture& graphic, const std::string& fileName) {
  const QImage image = ReadPicture(fileName);
  if (!image.isNull()) graphic = TPicture::FromBitmap(WithFuchsiaTransparent(image));
}

void LoadTransparentGraphic(QImage& graphic, const std::string& fileName) {
  const QImage image = ReadPicture(fileName);
  if (!image.isNull()) graphic = WithFuchsiaTransparent(image);
}

void LoadTransparentGraphic(QPixmap& graphic, const std::string& fileName) {
  const QImage image = ReadPicture(fileName);
  if (!image.isNull()) graphic = QPixmap::fromImage(WithFuchsiaTransparent(image));
}

void SetSnapshotDiskManager(TDiskManagerView* manager) { snapshotDisks = manager; }

TDiskManagerView* SnapshotDiskManager() { return snapshotDisks; }

std::string MakeSnapshotFileName(const std::string& host, std::uint8_t channel, std::uint8_t type) {
  // Without a disk manager, or before it chose a disk (0, the placeholder
  // 200), there is no drive letter to name a file on.
  if (snapshotDisks == nullptr) return "";
  const char letter = compat::DriveLetter(snapshotDisks->CurrentDisk());
  if (letter == 0) return "";
  TFileNameData data;
  data.Disk = letter;
  data.Host = host;
  data.Channel = channel;
  data.Type = type;
  data.StartTime = Now();
  data.Seq = 0;
  data.Ext = "JPG";
  // AppPath is read at this moment only; changing it later does not move an index that exists
  // already.
  if (!SnapshotIndex) SnapshotIndex = std::make_unique<TImageIndex>(AppPath + "piData.idx", "sqlite.dll");
  const std::string path = SnapshotIndex->MakeFileName(data);
  // The folder has to exist before the caller writes the picture to the returned path.
  ForceFolders(compat::ExtractFilePath(path));
  return path;
}
