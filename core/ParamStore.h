#pragma once
// The local settings: one XML document beside the program (the program file's
// name with ".xml"; root "Root", one element "Parameter" whose attributes are
// the settings, names matched ignoring case), read and written through the
// six functions below; nothing is cached. Machine-wide values live in the
// registry stand-in, and start with the session in an autostart entry.
//
// Every call takes one process-wide lock and every save replaces the file
// atomically, so readers on worker threads never meet a half-written file.
// A damaged file (not XML, empty, cut short, a folder in its place) is kept
// aside as "<settings>.<yyyymmddhhnnss>.bad", never deleted, and told at the
// start as every damaged data file is.
//
// The password settings ("AutoPwd", "FTPPassWord", "MailPassword" and the
// passwords found devices are first given) are stored
// encrypted (AES-256-GCM under a key in "<program>.key" beside the program,
// readable by its owner only, made on first use). Their stored form starts
// with kProtectedPrefix; a marked value that does not decrypt reads as the
// default. An unmarked value is a legacy plain one: it is taken as it stands
// and is stored encrypted at its next write.
#include <string>

constexpr char kProtectedPrefix[] = "{AES256GCM}";

// The settings file and its key file.
std::string SettingsFilePath();
std::string SettingsKeyPath();
// Whether the file at path reads whole as a settings file: it parses and its
// root holds the element "Parameter".
bool IsSettingsFile(const std::string& path);

// Set the attribute and save at once. False (with a debug line) when the file
// could not be saved; the file on disk then stays as it was, and the failure
// is told (TellFailedSave).
bool WriteParamStr(const std::string& key, const std::string& value);
bool WriteParamInt(const std::string& key, int value);
bool WriteParamBool(const std::string& key, bool value);

// The stored value or def. An empty attribute gives "" (not def); an integer
// that is not a signed decimal gives def; a boolean is that integer's lowest
// byte ("2" true, "256" false, "True" def). A missing file is never created.
std::string ReadParamStr(const std::string& key, const std::string& def);
int ReadParamInt(const std::string& key, int def);
bool ReadParamBool(const std::string& key, bool def);

// Defaults of the automatic log-in: the administrator's name, and no
// password built into the program.
constexpr char kDefaultAutoUser[] = "admin";
constexpr char kDefaultAutoPwd[] = "";

// The passwords a device found by the LAN search is first given, by the
// search adapter's device type code: 0 (Hik) and 32 (P2P).
constexpr char kSearchHikPasswordParam[] = "SearchHikPassword";
constexpr char kSearchP2PPasswordParam[] = "SearchP2PPassword";
constexpr char kDefaultSearchHikPassword[] = "80607";
constexpr char kDefaultSearchP2PPassword[] = "kestr";

// True for the settings kept encrypted.
bool IsProtectedParam(const std::string& key);

// The key of the DES-enciphered passwords in the user and device-tree files:
// a setting of the installation, "QVK" unless it says otherwise.
constexpr char kDesKeyParam[] = "DesKey";
constexpr char kDefaultDesKey[] = "QVK";
std::string DesKey();

// Machine-wide values under the maker's key (DWORDs; booleans 0/1).
constexpr char kMakerRegKey[] = "Software\\Tavrel";
bool RegWriteInt(const std::string& name, int value);
bool RegWriteBool(const std::string& name, bool value);
int RegReadInt(const std::string& name, int def);
bool RegReadBool(const std::string& name, bool def);

// Adds (enable) or removes the start-with-the-session entry valueName running
// command. Adding an entry that already runs command writes nothing and
// answers false; a failed write answers false; removing an absent entry is true.
bool SetAutoRun(const std::string& valueName, const std::string& command, bool enable);
// A 32-bit program on a 64-bit system: never, on this platform.
bool IsWow64();
