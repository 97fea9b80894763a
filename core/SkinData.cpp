#include "core/SkinData.h"

#include <QImage>
#include <QPixmap>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"

std::string AppPath;
std::string SkinPath;
TUIData* UIData = nullptr;
std::unique_ptr<TImageIndex> SnapshotIndex;

namespace {

TCurrentDiskQuery& CurrentDiskQuery() {
  static TCurrentDiskQuery query;
  return query;
}

QImage ReadPicture(const std::string& fileName) {
  const std::string path = compat::LocalPath(fileName);
  return path.empty() ? QImage() : QImage(QString::fromStdString(path));
}

QImage WithFuchsiaTransparent(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
  }
  return image;
}

}  // namespace

std::string SkinFolder(const std::string& appPath, int skinUI) {
  return appPath + (skinUI == 1 ? "skin/black/" : "skin/blue/");
}

void InitSkinPaths() {
  AppPath = compat::AppPath();
  SkinPath = SkinFolder(AppPath, ReadParamInt("SKINUI", 0));
}

void TUIData::LoadSkin(const std::string& folder) {
  const compat::TIniFile ini(compat::LocalPath(folder + "skin.ini"));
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

std::uint32_t SkinColorToRgb(std::uint32_t color) {
  return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void LoadPictureFile(QImage& picture, const std::string& fileName) {
  QImage image = ReadPicture(fileName);
  if (!image.isNull()) picture = std::move(image);
}

void LoadPictureFile(QPixmap& picture, const std::string& fileName) {
  const QImage image = ReadPicture(fileName);
  if (!image.isNull()) picture = QPixmap::fromImage(image);
}

void LoadTransparentGraphic(QImage& graphic, const std::string& fileName) {
  const QImage image = ReadPicture(fileName);
  if (!image.isNull()) graphic = WithFuchsiaTransparent(image);
}

void LoadTransparentGraphic(QPixmap& graphic, const std::string& fileName) {
  const QImage image = ReadPicture(fileName);
  if (!image.isNull()) graphic = QPixmap::fromImage(WithFuchsiaTransparent(image));
}

void SetCurrentDiskQuery(TCurrentDiskQuery query) { CurrentDiskQuery() = std::move(query); }

std::string MakeSnapshotFileName(const std::string& host, std::uint8_t channel, std::uint8_t type) {
  // Without a disk manager, or before it chose a disk (0, the placeholder
  // 200), there is no drive letter to name a file on.
  const auto& query = CurrentDiskQuery();
  if (!query) return "";
  const char letter = compat::DriveLetter(query());
  if (letter == 0) return "";
  TFileNameData data;
  data.Disk = letter;
  data.Host = host;
  data.Channel = channel;
  data.Type = type;
  data.StartTime = Now();
  data.Seq = 0;
  data.Ext = "JPG";
  if (!SnapshotIndex) SnapshotIndex = std::make_unique<TImageIndex>(AppPath + "piData.idx", "sqlite.dll");
  const std::string path = SnapshotIndex->MakeFileName(data);
  ForceFolders(compat::ExtractFilePath(path));
  return path;
}
