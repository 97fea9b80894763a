/*
 * Gathers small helpers shared across the program: save reports, host and address conversion,
 * folder listing and deletion, sound, simple dialogs and text formatting. The folder functions
 * translate the caller's path to a disk path for the work, while the listings answer in the
 * caller's own form. Failures come back as results and not as messages, except where a report
 * function is passed in or set beforehand. Two pieces of state outlive a call, the record of
 * failed saves and the wave player, and each has its own mutex.
 */
#include "core/Utilities.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QVariant>
#include <algorithm>
#include <clocale>
#include <map>
#include <mutex>
#include <filesystem>
#include <random>
#include <system_error>

#include "compat/debuglog.h"
#include "compat/drives.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/Language.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The separator a caller's path already uses, so that listed entries keep
// the caller's form (stored "E:\FDB\..." paths go into the indexes as they are).
std::string JoinLikeCaller(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  // Backslashes are used only when the path has them and no slash: "E:\FDB" with "a" gives
  // "E:\FDB\a", while "rec" gives "rec/a".
  bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? "\\" : "/") + name;
}

bool IsRealDirectory(const fs::directory_entry& e) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder does not count as a directory.
  // The delete loops then remove the link and leave its target alone.
  return e.symlink_status(ec).type() == fs::file_type::directory;
}

fs::path Normalised(const std::string& diskPath) {
  std::error_code ec;
  // weakly_canonical resolves links and accepts a path whose end does not exist. On an error the
  // path is only tidied as text. Trailing slashes go as well, so "/mnt/d/" and "/mnt/d" compare
  // equal, while a lone "/" is kept.
  fs::path p = fs::weakly_canonical(fs::path(diskPath), ec);
  if (ec) p = fs::path(diskPath).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// The file-system root and the folders of the recording disks: deleting
// through one of them would wipe a whole disk.
bool IsDiskRoot(const std::string& diskPath) {
  fs::path p = Normalised(diskPath);
  if (p == fs::path("/")) return true;
  for (char letter : compat::MappedDrives()) {
    std::string folder = compat::DriveFolder(letter);
    // Both sides are normalised, so a disk folder reached through a link or with ".." is still
    // recognised.
    if (!folder.empty() && Normalised(folder) == p) return true;
  }
  return false;
}

// Deletes the files directly in dir; folders and links to folders are passed
// over (a link is never followed).
bool DeleteFilesIn(const fs::path& dir) {
  std::error_code ec;
  bool ok = true;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsRealDirectory(*it)) continue;
    std::error_code rec;
    // One failure does not stop the loop. remove also answers false for a file that has vanished
    // meanwhile, and that counts as a failure too.
    if (!fs::remove(it->path(), rec)) ok = false;
  }
  return ok && !ec;
}

bool RemoveDir(const fs::path& dir) {
  std::error_code ec;
  // This remove takes only an empty directory, so a folder with anything left in it stays and the
  // answer is false.
  return fs::remove(dir, ec);
}

constexpr QRgb kMenuColour = qRgb(0xF0, 0xF0, 0xF0);

void SetFieldColour(QWidget* w, bool enabled) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, enabled ? QColor(Qt::white) : QColor(kMenuColour));
  w->setPalette(pal);
}

}  // namespace

void InitFormatSettings() {
  // The application object adopts the environment's locale; numbers written
  // with printf-style formats must keep the "." whatever the user chose.
  std::setlocale(LC_NUMERIC, "C");
}

bool ReportSave(bool saved, const std::string& operation, const TSaveReport& tell, const TSaveReport& log) {
  // The answer is the result that came in, so callers can wrap a save in this call. Either report
  // may be empty and is then skipped.
  if (saved) return true;
  const std::string failed = Translate("Save failed!");
  if (tell) tell(failed);
  if (log) log(operation.empty() ? failed : operation + " " + failed);
  return false;
}

namespace {

struct TFailedSaves {
  std::mutex Lock;
  TSaveReport Sink;
  std::map<std::string, std::string> Told;  // path: the cause told last
};

TFailedSaves& FailedSaves() {
  // Made on first use, so it is ready even for a call during static initialisation.
  static TFailedSaves saves;
  return saves;
}

}  // namespace

bool TellFailedSave(const std::string& path, bool saved, const std::string& why) {
  TFailedSaves& saves = FailedSaves();
  TSaveReport sink;
  {
    std::lock_guard<std::mutex> lock(saves.Lock);
    if (saved) {
      // A success forgets the path, so the next failure is told again even with the same cause.
      saves.Told.erase(path);
      return true;
    }
    const auto told = saves.Told.find(path);
    // A repeat of the same cause stays silent: two failures in a row with one reason give one
    // message, and a new reason gives another. Without a sink nothing is recorded, so the failure
    // can still be told once there is one.
    if (!saves.Sink || (told != saves.Told.end() && told->second == why)) return false;
    saves.Told[path] = why;
    sink = saves.Sink;
  }
  // Called on a copy after the lock is released, so a sink that itself comes back to these
  // functions does not deadlock.
  sink(FillIn(Translate("Save failed! %s: %s; the file stays as it was."), {compat::ExtractFileName(path), why}));
  return false;
}

void SetFailedSaveSink(TSaveReport sink) {
  TFailedSaves& saves = FailedSaves();
  std::lock_guard<std::mutex> lock(saves.Lock);
  saves.Sink = std::move(sink);
  // A new sink has heard nothing yet, so failures that persist are told to it afresh.
  saves.Told.clear();
}

std::string NewGuidString() {
  unsigned char b[16];
  // OpenSSL answers 1 on success; otherwise the bytes come from the system's random device.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  b[7] = static_cast<unsigned char>((b[7] & 0x0F) | 0x40);  // version 4 (high byte of the third field)
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Two upper-case digits for each byte in array order, without braces or dashes: a first byte of
  // 0x3C starts the text with "3C".
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[b[i] >> 4];
    out[2 * i + 1] = kHex[b[i] & 0x0F];
  }
  return out;
}

bool IsIPAddress(const std::string& text) {
  if (compat::Trim(text).empty() || text.size() <= 6) return false;
  int dots = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '.') ++dots;
  return dots >= 3 && inet_addr(text.c_str()) != INADDR_NONE;
}

bool IsHostName(const std::string& text) { return !IsIPAddress(text); }

std::string ResolveHost(const std::string& host, bool* ok) {
  if (ok != nullptr) *ok = true;
  if (IsIPAddress(host)) return host;
  addrinfo hints{};
  // Only IPv4 is asked for, and the cast to sockaddr_in below depends on it.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // A failed lookup is tried once more before the host is given up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
      inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
      freeaddrinfo(found);
      return text;
    }
    if (found != nullptr) freeaddrinfo(found);
  }
  if (ok != nullptr) *ok = false;
  return kUnresolvedHost;
}

std::string ResolveHost(const std::string& host) { return ResolveHost(host, nullptr); }

std::uint32_t IPToInt(const std::string& text, bool swap) {
  std::uint32_t v = inet_addr(text.c_str());
  return swap ? ntohl(v) : v;
}

std::string IntToIP(std::uint32_t value, bool swap) {
  in_addr a{};
  a.s_addr = swap ? htonl(value) : value;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

void ListDrives(std::vector<std::string>& list) {
  list.clear();
  for (char letter : compat::MappedDrives())
    if (letter != 'A' && letter != 'B') list.push_back(std::string(1, letter) + ":");
}

bool ListFolders(const std::string& path, std::vector<std::string>& list) {
  list.clear();
  std::string disk = compat::LocalPath(path);
  std::error_code ec;
  if (disk.empty() || !fs::is_directory(disk, ec)) return false;
  for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec))
    if (IsRealDirectory(*it)) list.push_back(JoinLikeCaller(path, it->path().filename().string()));
  // An empty folder gives true with an empty list; false means the path is no directory. ListFiles
  // answers the same way.
  return true;
}

bool ListFiles(const std::string& path, const std::string& ext, std::vector<std::string>& list) {
  list.clear();
  std::string disk = compat::LocalPath(path);
  std::error_code ec;
  if (disk.empty() || !fs::is_directory(disk, ec)) return false;
  const std::string suffix = "." + ext;
  for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsRealDirectory(*it)) continue;
    std::string name = it->path().filename().string();
    // ext comes without its dot and case is ignored, so "jpg" finds "A.JPG"; "*" takes all files.
    bool match = ext == "*" || (name.size() >= suffix.size() &&
                                compat::SameText(name.substr(name.size() - suffix.size()), suffix));
    if (match) list.push_back(JoinLikeCaller(path, name));
  }
  return true;
}

bool ClearFolder(const std::string& path, bool removeSelf) {
  if (path.empty()) return false;
  std::string disk = compat::LocalPath(path);
  std::error_code ec;
  if (disk.empty() || !fs::is_directory(disk, ec)) return false;
  bool ok = DeleteFilesIn(disk);
  // The removal comes first in the expression so that it is tried even after a failed delete. It
  // cannot succeed while subfolders remain, since only files were deleted.
  if (removeSelf) ok = RemoveDir(disk) && ok;
  return ok;
}

bool DeleteFolder(const std::string& path, bool removeSelf) {
  if (path.size() <= 3) return false;  // "C:\", "/", "E:" and the like
  std::string disk = compat::LocalPath(path);
  std::error_code ec;
  if (disk.empty() || !fs::is_directory(disk, ec) || IsDiskRoot(disk)) return false;
  bool ok = DeleteFilesIn(disk);
  // Goes one level down only: the files of each direct subfolder are deleted and then the
  // subfolder itself. A subfolder that has folders of its own stays, and the answer becomes false.
  for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsRealDirectory(*it)) continue;
    bool cleared = DeleteFilesIn(it->path());
    ok = RemoveDir(it->path()) && cleared && ok;
  }
  if (removeSelf) ok = RemoveDir(disk) && ok;
  return ok && !ec;
}

void ForceFolders(const std::string& path) {
  std::string disk = compat::LocalPath(path);
  if (disk.empty() || compat::DirectoryExists(disk)) return;
  std::error_code ec;
  fs::create_directories(disk, ec);
}

std::string FindPictureFile(const std::string& baseName) {
  // The order is the preference: with both a .png and a .jpg present the .png wins. The .bmp name
  // is returned without a check, so the caller may get a file that does not exist.
  for (const char* ext : {".png", ".swf", ".jpg"})
    if (compat::FileExists(compat::LocalPath(baseName + ext))) return baseName + ext;
  return baseName + ".bmp";
}

bool BrowseForFolder(QWidget* owner, const std::string& title, const std::string& root,
                     std::string& path) {
  QString chosen = QFileDialog::getExistingDirectory(owner, Q(title), Q(root), QFileDialog::ShowDirsOnly);
  // A cancelled dialog leaves path unchanged.
  if (chosen.isEmpty()) return false;
  path = chosen.toStdString();
  return true;
}

namespace {
std::mutex& WaveLock() {
  static std::mutex m;
  return m;
}
TWavePlayer* g_wavePlayer = nullptr;  // guarded by WaveLock
}  // namespace

void SetWavePlayer(TWavePlayer* player) {
  std::lock_guard<std::mutex> lock(WaveLock());
  // Waits for a running PlayWave, so an owner that passes nullptr can destroy its player once this
  // returns.
  g_wavePlayer = player;
}

bool PlayWave(const std::string& fileName, bool stopOnly, bool loop) {
  std::lock_guard<std::mutex> lock(WaveLock());
  // The previous sound stops even when the new file turns out to be missing. The lock is held
  // through Stop and Play, so a player must not call PlayWave or SetWavePlayer from inside them on
  // the same thread.
  if (g_wavePlayer != nullptr) g_wavePlayer->Stop();
  if (stopOnly) return true;
  const std::string disk = compat::LocalPath(fileName);
  if (g_wavePlayer == nullptr || !compat::FileExists(disk)) return false;
  return g_wavePlayer->Play(disk, loop);
}

void EnableControls(QWidget* parent, bool enable, int skipTag) {
  if (parent == nullptr) return;
  for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->setEnabled(enable);
    if (auto* edit = qobject_cast<QLineEdit*>(child)) {
      QVariant tag = edit->property("Tag");
      // An edit whose Tag equals skipTag is still enabled or disabled but keeps its colour; one
      // without a Tag is always recoloured.
      if (!(tag.isValid() && tag.toInt() == skipTag)) SetFieldColour(edit, enable);
    } else if (qobject_cast<QComboBox*>(child) != nullptr || qobject_cast<QListWidget*>(child) != nullptr) {
      SetFieldColour(child, enable);
    } else if (qobject_cast<QGroupBox*>(child) != nullptr ||
               std::string(child->metaObject()->className()) == "QFrame") {
      // Nested levels use 1000 as skipTag whatever the caller passed. The exact class name in the
      // test above keeps classes derived from QFrame, such as QLabel, from being treated as
      // containers.
      EnableControls(child, enable, 1000);
    }
  }
}

int AskYesNo(const std::string& text, QWidget* owner) {
  QMessageBox box(QMessageBox::Question, Q(Translate("Confirmation")), Q(text), QMessageBox::Yes | QMessageBox::No,
                  owner != nullptr ? owner : QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::No);
  // Any way out other than Yes counts as no, and No is the default button, so a stray Enter
  // confirms nothing.
  return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
}

void ShowInfo(const std::string& text, QWidget* owner) {
  QMessageBox::information(owner != nullptr ? owner : QApplication::activeWindow(),
                           QApplication::applicationDisplayName(), Q(text));
}

void DebugLog(const std::string& text) { compat::OutputDebugString(text); }

void TraceLog(const std::string&) {}

std::string ShownText(const std::string& text) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size(); ++chars) {
    // Tested only while text remains, so a text of exactly kShownTextChars characters is returned
    // whole. end always sits on a character boundary, so the cut does not split a UTF-8 sequence.
    if (chars == kShownTextChars) return text.substr(0, end) + "…";
    std::uint32_t cp = 0;
    // a byte kept undecoded counts as one character
    end += std::max<std::size_t>(1, compat::Utf8CharAt(text, end, cp));
  }
  return text;
}

std::string FormatSizeMB(std::uint32_t mb) {
  // The limit itself still shows in MB: 1024 gives "1024 MB", 1025 gives "1.00 GB" and 1536 gives
  // "1.50 GB".
  if (mb <= 1024) return compat::Format("%u MB", mb);
  return compat::Format("%.2f GB", mb / 1024.0);
}

std::string FormatDuration(std::uint32_t seconds, std::uint8_t style) {
  const std::uint32_t hours = seconds / 3600, d = hours / 24, h = hours % 24;
  const std::uint32_t m = seconds % 3600 / 60, s = seconds % 60;
  std::string out;
  // 93784 seconds are 26 hours, 3 minutes and 4 seconds, so d is 1 and h is 2, and this style
  // gives "1Day  02:03:04". Style 2 leaves out units that are zero, apart from the seconds, and a
  // style above 2 gives an empty text.
  if (style <= 1) {
    if (d > 0) out += std::to_string(d) + "Day  ";
    out += compat::Format("%.2u:%.2u:%.2u", h, m, s);
  } else if (style == 2) {
    if (hours > 0) {
      if (d > 0) out += std::to_string(d) + " " + "天";
      if (h > 0) out += std::to_string(h) + "小时";
    }
    if (m > 0) out += std::to_string(m) + "分钟";
    out += std::to_string(s) + "秒";
  }
  return out;
}
