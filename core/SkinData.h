#pragma once
// The skin: the program folder and skin folder every form loads its pictures
// from, the skin colours of skin.ini, picture loaders that never fail loudly,
// and the names of snapshot files on the current recording disk.
#include <cstdint>
#include <memory>
#include <string>

#include "core/FileIndexCore.h"

class QImage;
class QPixmap;
class TDiskManagerView;
class TImgBtn;
class TPicture;

// The home folder with a trailing "/"; set by the main window at creation.
extern std::string AppPath;
// The skin folder with a trailing "/"; forms load SkinPath + file name.
extern std::string SkinPath;

// The skin folder below programFolder for the setting SKINUI: "skin/black/"
// for 1, "skin/blue/" for every other value.
std::string SkinFolder(const std::string& programFolder, int skinUI);
// The skin folder of the setting SKINUI among the program's own files.
std::string ShippedSkinFolder(int skinUI);
// Sets AppPath to the home folder and SkinPath from the setting SKINUI.
void InitSkinPaths();

// Colours are 0x00BBGGRR: the low byte is red.
class TUIData {
 public:
  std::uint32_t PlayDateColor = 0xF0CAA6;
  std::uint32_t DeviceTreeColor = 0xF0CAA6;
  std::uint32_t PlayTimeBarTitle = 0xF0CA74;
  std::uint32_t PlayTimeBarColor = 0xF0CAA6;
  std::uint32_t MainColor = 0xF0CAA6;
  std::uint32_t MessageBoxColor = 0xF0CAA6;
  std::uint32_t PreviewBarColor = 0x998273;

  // Reads folder + "skin.ini" (section COLOR); a missing file or key keeps
  // the field's value. folder ends with "/" (or "\").
  void LoadSkin(const std::string& folder);
};

// The one skin-colour object, made and freed by the main window; nullptr
// while there is none.
extern TUIData* UIData;

// The Qt colour of a 0x00BBGGRR skin colour.
std::uint32_t SkinColorToRgb(std::uint32_t color);

// Loads fileName (a stored path: "\" and letter case are forgiven below the
// program folder) into picture. Any failure leaves picture as it was.
void LoadPictureFile(TPicture& picture, const std::string& fileName);
void LoadPictureFile(QImage& picture, const std::string& fileName);
void LoadPictureFile(QPixmap& picture, const std::string& fileName);
// The normal, over and down pictures of a picture button from folder; each
// picture the folder lacks stays as it was.
void LoadButtonPictures(TImgBtn* button, const std::string& folder, const std::string& normal,
                        const std::string& over, const std::string& down);
// Loads a bitmap whose fuchsia (0xFF00FF) pixels become transparent.
// Any failure leaves graphic as it was.
void LoadTransparentGraphic(TPicture& graphic, const std::string& fileName);
void LoadTransparentGraphic(QImage& graphic, const std::string& fileName);
void LoadTransparentGraphic(QPixmap& graphic, const std::string& fileName);

// The snapshot index on AppPath + "piData.idx", made by the first
// MakeSnapshotFileName; the main window and the picture manager share it.
extern std::unique_ptr<TImageIndex> SnapshotIndex;

// The disk manager whose current disk takes the snapshots: set by the main
// window while its disk manager object exists; nullptr (no disk manager)
// means no snapshot is taken.
void SetSnapshotDiskManager(TDiskManagerView* manager);
// The disk manager set for snapshots (the disk service runs), or nullptr.
TDiskManagerView* SnapshotDiskManager();

// "E:\PDB\<host>\<Type><Channel+1><time>0000.JPG" on the current recording
// disk, its folder created; "" when no recording disk is known (no disk
// manager, or no drive). Adds no index row.
std::string MakeSnapshotFileName(const std::string& host, std::uint8_t channel, std::uint8_t type);
