#pragma once
// Small shared helpers: process formats, identifiers, address texts, files
// and folders, sound, control enabling, simple boxes, debug output, and
// duration and size texts.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

// Format texts the whole process uses once InitFormatSettings ran.
constexpr char kShortDateFormat[] = "yyyy.mm.dd";
constexpr char kLongTimeFormat[] = "hh:nn:ss";

// Fixes the number and date formats for the whole run: "." decimals whatever
// the user's locale (every real written into SQL, indexes and logs relies on
// it). Call first, after the application object exists (it adopts the
// environment's locale when created).
void InitFormatSettings();

// What an operator's command does with its save: a failure is told (tell
// gets "Save failed!") and logged (log gets "<operation> Save failed!"),
// either callback may be empty, and the command then leaves what it shows
// as the file holds it. Answers saved.
using TSaveReport = std::function<void(const std::string& text)>;
bool ReportSave(bool saved, const std::string& operation, const TSaveReport& tell, const TSaveReport& log);

// What a save the program makes of its own accord (the saved windows, the
// settings) does with its failure: it is told to the sink (the main window
// logs and shows it) as "Save failed! <file name>: <why>; the file stays as
// it was.", once for each cause (why) until a save of the file succeeds
// again.
// A failure that no sink took is told at the next one. Answers saved; any
// thread.
bool TellFailedSave(const std::string& path, bool saved, const std::string& why);
// The sink of TellFailedSave (nullptr removes it), which has been told
// nothing yet.
void SetFailedSaveSink(TSaveReport sink);

// 32 upper-case hexadecimal digits of a new random GUID (memory order, no braces).
std::string NewGuidString();

// True for a dotted IPv4 text: not blank once trimmed, longer than 6
// characters, at least three dots each followed by a character, and accepted
// by the system's address parser (which refuses 255.255.255.255).
bool IsIPAddress(const std::string& text);
bool IsHostName(const std::string& text);

// The failure answer of ResolveHost, kept for callers that compare with it.
// No caller may ever connect to it.
constexpr char kUnresolvedHost[] = "1.0.0.1";
// Host unchanged when it is an address, else its first IPv4 address (a second
// lookup when the first fails), else kUnresolvedHost. *ok tells the caller
// whether the answer is a real address.
std::string ResolveHost(const std::string& host, bool* ok);
std::string ResolveHost(const std::string& host);

// The address as the system parser gives it (network byte order in memory),
// swapped to host order when swap; all ones for a text that is no address.
std::uint32_t IPToInt(const std::string& text, bool swap);
// Dotted text of value, swapped from host order first when swap.
std::string IntToIP(std::uint32_t value, bool swap);

// The recording disks as "X:" texts (A: and B: never count).
void ListDrives(std::vector<std::string>& list);
// Paths may be stored ones ("E:\FDB", "data\Map") or paths on disk; the
// entries come back joined to Path as given. False when Path doesn't exist.
bool ListFolders(const std::string& path, std::vector<std::string>& list);
// Entries matching "*." + ext (ignoring case; "*" for all) that are not folders.
bool ListFiles(const std::string& path, const std::string& ext, std::vector<std::string>& list);
// Deletes the files directly in path and, when removeSelf, path itself (only
// when it is then empty). True when all of it succeeded.
bool ClearFolder(const std::string& path, bool removeSelf);
// Deletes the files of path and of each direct sub-folder, removes those
// sub-folders and, when removeSelf, path. Refuses the file-system root, a
// drive root ("E:\") and the folder any recording disk is mapped to.
bool DeleteFolder(const std::string& path, bool removeSelf);
// Creates every missing folder along path; failures pass silently.
void ForceFolders(const std::string& path);
// baseName + the first existing of ".png", ".swf", ".jpg"; else + ".bmp".
std::string FindPictureFile(const std::string& baseName);
// The folder picker; owner's window is modal-blocked while it is open.
bool BrowseForFolder(QWidget* owner, const std::string& title, const std::string& root,
                     std::string& path);

// The sound output PlayWave drives. The core links no audio library: the
// program installs a player over its own at start (and removes it before
// freeing it). Calls may come from any thread.
class TWavePlayer {
 public:
  virtual ~TWavePlayer() = default;
  virtual void Stop() = 0;
  // Starts playing asynchronously; true when playing started.
  virtual bool Play(const std::string& fileName, bool loop) = 0;
};
void SetWavePlayer(TWavePlayer* player);

// Stops any sound; unless stopOnly plays the wave file asynchronously
// (repeating when loop). True when playing started (stopOnly: always true);
// false for a missing file or when no player is installed.
bool PlayWave(const std::string& fileName, bool stopOnly, bool loop);

// Enables or disables parent's direct children; edits, combo boxes and lists
// turn white when enabled and menu-coloured when not (an edit whose "Tag"
// property equals skipTag keeps its colour); group boxes and panels recurse
// with skipTag 1000.
void EnableControls(QWidget* parent, bool enable, int skipTag);

constexpr int IDYES = 6;
constexpr int IDNO = 7;
// Yes/No question titled "确认", No the default; IDYES or IDNO.
int AskYesNo(const std::string& text, QWidget* owner);
// Information box titled with the application title, owned by owner (the
// active window when nullptr).
void ShowInfo(const std::string& text, QWidget* owner = nullptr);

// Sends text to the debug output. Never pass a secret.
void DebugLog(const std::string& text);
// Deliberately does nothing: trace points kept in the code.
void TraceLog(const std::string& text);

// Names and other texts read from data files are kept whole, but a view
// shows at most kShownTextChars characters of one: a text of millions of
// characters would hold the window for minutes while it is laid out. Longer
// texts are cut on a character boundary and end in "…". Every stored text
// that becomes a tree node, a caption or a window title goes through here.
constexpr std::size_t kShownTextChars = 128;
std::string ShownText(const std::string& text);

// "%u MB" up to 1024, else "%.2f GB".
std::string FormatSizeMB(std::uint32_t mb);
// Styles 0 and 1: "[DDay  ]hh:mm:ss"; style 2: "[D 天][h小时][m分钟]s秒".
// Any other style gives "".
std::string FormatDuration(std::uint32_t seconds, std::uint8_t style);
