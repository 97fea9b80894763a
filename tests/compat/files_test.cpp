#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "compat/drives.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/registry.h"
#include "compat/xml.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// A fresh program folder for each test.
class AppFolder : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void Put(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << text;
  }
  std::string Get(const std::string& rel) const {
    std::string bytes;
    compat::ReadFile(Path(rel), bytes);
    return bytes;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ScratchFolder home_;
  const std::string& dir_ = home_.Dir;
};

using AtomicWrite = AppFolder;

TEST_F(AtomicWrite, ReplacesTheFileAndKeepsItsMode) {
  Put("settings.xml", "old");
  ::chmod(Path("settings.xml").c_str(), 0640);
  ASSERT_TRUE(compat::AtomicWriteFile(Path("settings.xml"), "new content"));
  EXPECT_EQ(Get("settings.xml"), "new content");
  struct stat st;
  ASSERT_EQ(::stat(Path("settings.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.xml"});  // no temporary left
}

TEST_F(AtomicWrite, AFailedWriteLeavesTheOldFileIntact) {
  Put("settings.xml", "old settings");
  // A disk that fills up half-way: writes beyond 4 KiB fail.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = compat::AtomicWriteFile(Path("settings.xml"), std::string(1 << 20, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Get("settings.xml"), "old settings");
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.xml"});

  // Nor can a folder in the way or a missing folder be written over.
  fs::create_directories(Path("taken"));
  EXPECT_FALSE(compat::AtomicWriteFile(Path("taken"), "x"));
  EXPECT_TRUE(fs::is_directory(Path("taken")));
  EXPECT_FALSE(compat::AtomicWriteFile(Path("missing/file.txt"), "x"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"settings.xml", "taken"}));
}

// A process that holds the lock of a temporary, as a save running in another
// process does, until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& temp) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(ready[1], "x", 1) == 1)
        for (;;) ::pause();
      ::_exit(1);
    }
    char c;
    locked_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() { Kill(); }
  bool Locked() const { return locked_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST_F(AtomicWrite, TemporariesOfKilledSavesGoOnTheNextSaveOrLoad) {
  const std::vector<std::pair<const char*, std::function<void()>>> touches = {
      {"save", [&] { ASSERT_TRUE(compat::AtomicWriteFile(Path("Users.xml"), "<Root/>")); }},
      {"xml load", [&] { pugi::xml_document doc; compat::LoadXmlFile(doc, Path("Users.xml")); }},
      {"ini load", [&] { compat::TIniFile ini(Path("Users.xml")); }},
  };
  for (const auto& [what, touch] : touches) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Put(".Users.xml.tmpK1lled", "half a save");  // its writer is gone
    Put(".Roles.xml.tmpK1lled", "another file's");
    Put(".Users.xml.tmp", "not a name saves use");
    LockHolder running(Path(".Users.xml.tmpRunn1n"));
    ASSERT_TRUE(running.Locked());
    touch();
    std::vector<std::string> expected = {".Roles.xml.tmpK1lled", ".Users.xml.tmp", ".Users.xml.tmpRunn1n"};
    if (fs::exists(Path("Users.xml"))) expected.push_back("Users.xml");
    EXPECT_EQ(Entries(), expected) << what;

    running.Kill();  // the running save is killed in its turn
    touch();
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(Entries(), expected) << what;
  }
}

using Paths = AppFolder;

TEST_F(Paths, StoredPathsMapToDisk) {
  Put("data/DevData.xml", "");
  const std::pair<std::string, std::string> cases[] = {
      {"data\\DevData.xml", Path("data/DevData.xml")},
      {"Data\\devdata.XML", Path("data/DevData.xml")},  // the original's other spelling
      {"Data\\New.xml", Path("data/New.xml")},          // new file in an existing folder
      {"DATA\\\\DevData.xml", Path("data/DevData.xml")},  // a doubled separator
      {"logdata\\MSLog.db", Path("logdata/MSLog.db")},
      {"D:\\FDB\\127.0.0.2\\1011.MPG", Path("disks/D/FDB/127.0.0.2/1011.MPG")},
      {"d:", Path("disks/D")},
      {"E:\\FDB\\x.MPG", ""},  // not a mapped drive
      {"/var/x", "/var/x"},
      {"", ""},
  };
  for (const auto& [stored, local] : cases) EXPECT_EQ(compat::LocalPath(stored), local) << stored;
}

// A name the program chose for a new file keeps its spelling; only its
// folder is looked up.
TEST_F(Paths, NewNamesKeepTheirSpelling) {
  Put("data/DevData.xml", "");
  const std::pair<std::string, std::string> cases[] = {
      {"Data\\devdata.XML", Path("data/devdata.XML")},
      {"DATA\\New.xml", Path("data/New.xml")},
      {"D:\\FDB\\127.0.0.2\\1011.MPG", Path("disks/D/FDB/127.0.0.2/1011.MPG")},
      {"D:\\x.MPG", Path("disks/D/x.MPG")},
      {"New.xml", Path("New.xml")},
      {"E:\\FDB\\x.MPG", ""},  // not a mapped drive
  };
  for (const auto& [stored, local] : cases) EXPECT_EQ(compat::LocalNewPath(stored), local) << stored;
}

TEST_F(Paths, NameHelpers) {
  EXPECT_EQ(compat::FindFileNoCase(dir_, "DEVDATA.xml"), dir_ + "/DEVDATA.xml");  // missing: as asked
  Put("DevData.xml", "");
  EXPECT_EQ(compat::FindFileNoCase(dir_, "DEVDATA.xml"), dir_ + "/DevData.xml");
  EXPECT_EQ(compat::ExtractFileName("E:\\FDB\\a.MPG"), "a.MPG");
  EXPECT_EQ(compat::ExtractFilePath("data/x.xml"), "data/");
  EXPECT_EQ(compat::ChangeFileExt("/a.b/vistamon", ".xml"), "/a.b/vistamon.xml");
  EXPECT_EQ(compat::ChangeFileExt("/a/x.idx", ".bad"), "/a/x.bad");
  EXPECT_EQ(compat::FileSize(Path("DevData.xml")), 0);
  EXPECT_EQ(compat::FileSize(Path("nothing")), -1);
  EXPECT_FALSE(compat::FileExists(dir_));
  EXPECT_TRUE(compat::DirectoryExists(dir_));
}

TEST(AppPathDefault, FolderOfTheProgramOrVistamonHome) {
  compat::SetAppPath("");
  unsetenv("VISTAMON_HOME");
  EXPECT_EQ(compat::AppPath(), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(compat::AppExeName(), fs::read_symlink("/proc/self/exe").filename().string());
  setenv("VISTAMON_HOME", "/srv/vistamon", 1);
  EXPECT_EQ(compat::AppPath(), "/srv/vistamon/");
  compat::SetAppPath("/opt/other");
  EXPECT_EQ(compat::AppPath(), "/opt/other/");
  compat::SetAppPath("");
  unsetenv("VISTAMON_HOME");
}

// The program's own files come from the folder of the program file, in
// either spelling, whatever home the user's data lies in.
TEST_F(Paths, ShippedFilesComeFromTheProgramFolderNeverTheHome) {
  TempFolder program;
  compat::SetProgramFolder(program.Dir);
  fs::create_directories(program.Dir + "/skin/blue");
  std::ofstream(program.Dir + "/skin/blue/close.png") << "";
  std::ofstream(program.Dir + "/RoleClient.dll") << "";
  Put("RoleClient.dll", "");  // a stale copy in the home is never read
  const std::pair<std::string, std::string> cases[] = {
      {"RoleClient.dll", program.Dir + "/RoleClient.dll"},
      {"roleclient.DLL", program.Dir + "/RoleClient.dll"},
      {"Skin\\Blue\\close.png", program.Dir + "/skin/blue/close.png"},
      {"langeng.ini", program.Dir + "/langeng.ini"},  // missing: as asked, in the program folder
  };
  for (const auto& [stored, shipped] : cases) EXPECT_EQ(compat::ShippedPath(stored), shipped) << stored;
  compat::SetProgramFolder("");
}

using Drives = AppFolder;

TEST_F(Drives, DefaultDiskIsDUnderTheProgramFolder) {
  EXPECT_EQ(compat::MappedDrives(), std::vector<char>{'D'});
  EXPECT_EQ(compat::DriveFolder('d'), Path("disks/D"));
  EXPECT_EQ(compat::DriveFolder('E'), "");
  EXPECT_FALSE(fs::exists(Path("disks/D")));  // made only when first used
  // the real file system's space, then the space the tests give every disk
  const char* given = std::getenv("VISTAMON_TEST_DRIVE_SPACE");
  const std::string saved = given ? given : "";
  unsetenv("VISTAMON_TEST_DRIVE_SPACE");
  compat::ReloadDriveMap();
  std::uint64_t total = 0, free = 0;
  ASSERT_TRUE(compat::DriveSpace('D', total, free));
  EXPECT_TRUE(fs::is_directory(Path("disks/D")));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  const std::uint64_t real = total;
  for (const char* text : {"", "100", "100,", "100,200", "x,1", "0,0", "100,50x"}) {
    setenv("VISTAMON_TEST_DRIVE_SPACE", text, 1);
    compat::ReloadDriveMap();
    ASSERT_TRUE(compat::DriveSpace('D', total, free));
    EXPECT_EQ(total, real) << text << ": not a space, so the real one";
  }
  setenv("VISTAMON_TEST_DRIVE_SPACE", "100,30", 1);
  compat::ReloadDriveMap();
  ASSERT_TRUE(compat::DriveSpace('D', total, free));
  EXPECT_EQ(total, 100u << 20);
  EXPECT_EQ(free, 30u << 20);
  if (given)
    setenv("VISTAMON_TEST_DRIVE_SPACE", saved.c_str(), 1);
  else
    unsetenv("VISTAMON_TEST_DRIVE_SPACE");
  compat::ReloadDriveMap();
}

TEST_F(Drives, DrivesIniMapsLetters) {
  fs::create_directories(Path("mnt/e"));
  Put("Drives.INI", "[drives]\nE=" + Path("mnt/e") + "/\nf = disks\\F\nG=/nonexistent/vm_disk\nXY=/x\n");
  compat::ReloadDriveMap();
  EXPECT_EQ(compat::MappedDrives(), (std::vector<char>{'E', 'F', 'G'}));
  EXPECT_EQ(compat::DriveFolder('e'), Path("mnt/e"));
  EXPECT_EQ(compat::DriveFolder('F'), Path("disks/F"));  // relative to the program folder
  EXPECT_EQ(compat::DriveFolder('D'), "");                // no default once configured
  std::uint64_t total = 0, free = 0;
  EXPECT_TRUE(compat::DriveSpace('E', total, free));
  // A configured disk that is not there is no disk, and is not created.
  EXPECT_FALSE(compat::DriveSpace('G', total, free));
  EXPECT_FALSE(fs::exists("/nonexistent/vm_disk"));
  EXPECT_EQ(compat::LocalPath("G:\\FDB\\a.MPG"), "/nonexistent/vm_disk/FDB/a.MPG");
}

TEST(DriveNumbers, LettersAndPlaceholders) {
  const std::pair<int, char> cases[] = {{1, 'A'}, {4, 'D'}, {26, 'Z'}, {0, 0}, {200, 0}, {27, 0}, {-1, 0}};
  for (const auto& [number, letter] : cases) {
    EXPECT_EQ(compat::DriveLetter(number), letter) << number;
    EXPECT_EQ(compat::IsDriveNumber(number), letter != 0) << number;
  }
  EXPECT_EQ(compat::DriveNumber('e'), 5);
  EXPECT_EQ(compat::DriveNumber('1'), 0);
  EXPECT_FALSE(compat::IsDriveNumber(compat::kDrivePlaceholder));
}

using Registry = AppFolder;

TEST_F(Registry, ValuesLiveInRegistryIniByKey) {
  EXPECT_TRUE(compat::RegWriteDword("Software\\Tavrel\\", "OneApp", 0));
  EXPECT_TRUE(compat::RegWriteString("HKEY_LOCAL_MACHINE\\Software\\Tavrel", "QZMDefaultLU", "admin"));
  EXPECT_TRUE(compat::RegWriteDword("Software\\Tavrel", "PANSpeed", 4000000000u));
  std::uint32_t v = 9;
  ASSERT_TRUE(compat::RegReadDword("software\\tavrel", "oneapp", v));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(compat::RegReadDword("Software\\Tavrel\\", "PANSpeed", v));
  EXPECT_EQ(v, 4000000000u);
  std::string s;
  ASSERT_TRUE(compat::RegReadString("Software\\Tavrel\\", "QZMDefaultLU", s));
  EXPECT_EQ(s, "admin");
  EXPECT_FALSE(compat::RegReadDword("Software\\Tavrel\\", "QZMDefaultLU", v));  // not a number
  EXPECT_FALSE(compat::RegReadDword("Software\\Tavrel\\", "LENSpeed", v));
  EXPECT_FALSE(compat::RegWriteString("Software\\Tavrel\\", "QZMDefaultLU", "a\nOneApp=1"));
  EXPECT_TRUE(compat::RegDeleteValue("Software\\Tavrel\\", "OneApp"));
  EXPECT_FALSE(compat::RegReadDword("Software\\Tavrel\\", "OneApp", v));
  EXPECT_EQ(Get("registry.ini"), "[Software\\Tavrel]\r\nQZMDefaultLU=admin\r\nPANSpeed=4000000000\r\n");
}

// A value the reader would change if its line held it bare (spaces at an
// end, enclosing quotes of its own) comes back as it was, written by
// WriteString or read from a file and saved with another change.
TEST_F(Registry, IniValuesComeBackAsTheyWereAfterASave) {
  const std::string values[] = {" lead", "trail ", "\tboth\t", "\"quoted\"", "\"\"", "plain", "a \"b\" c", "\""};
  const std::string file = Path("values.ini");
  {
    compat::TIniFile ini(file);
    for (std::size_t i = 0; i < std::size(values); ++i) ini.WriteString("S", "v" + std::to_string(i), values[i]);
    ASSERT_TRUE(ini.UpdateFile());
  }
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save);
    compat::TIniFile ini(file);
    for (std::size_t i = 0; i < std::size(values); ++i)
      EXPECT_EQ(ini.ReadString("S", "v" + std::to_string(i), "<none>"), values[i]) << i;
    ini.WriteString("Other", "n", std::to_string(save));
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_NE(Get("values.ini").find("v5=plain\r\n"), std::string::npos) << "a plain value stays bare";
}

// An INI file is bounded as every data file: one past the cap (a sparse
// file here, so nothing is written whole) or one that is no text is refused
// unread and told with the refused files; its values read as missing. The
// first write over it keeps it aside, whole, before it writes.
// An empty INI file reads as empty and is not damaged, but it may be what a
// write cut short left: it is kept aside before anything is written over it
// (and not when nothing is).
TEST_F(Registry, AnEmptyIniFileIsKeptAsideBeforeAnythingIsWrittenOverIt) {
  const std::string file = Path("empty.ini");
  Put("empty.ini", "");
  compat::TakeRefusedXmlFiles();
  compat::TIniFile ini(file);
  EXPECT_FALSE(ini.Refused());
  EXPECT_TRUE(compat::TakeRefusedXmlFiles().empty()) << "an empty file is not told";
  ASSERT_TRUE(ini.UpdateFile());
  const auto bad = [&] {
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".bad") aside.push_back(e.path().string());
    return aside;
  };
  EXPECT_TRUE(bad().empty()) << "nothing written over it";
  ini.WriteInteger("Map", "Count", 2);
  ASSERT_TRUE(ini.UpdateFile());
  ASSERT_EQ(bad().size(), 1u);
  EXPECT_EQ(fs::file_size(bad()[0]), 0u);
  EXPECT_EQ(compat::TIniFile(file).ReadInteger("Map", "Count", 0), 2);
  ini.WriteInteger("Map", "Count", 3);
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(bad().size(), 1u) << "kept aside once";
}

TEST_F(Registry, AnIniFilePastTheBoundOrNoTextIsRefusedToldAndKeptAsideWhenWritten) {
  const std::string head = "[Software\\Tavrel]\r\nOneApp=0\r\n";
  const std::int64_t past = compat::kMaxXmlFileBytes + 1;
  const struct {
    const char* what;
    std::string bytes;
    std::int64_t size;  // the file made that large, sparse
    std::string reason;
  } cases[] = {
      {"past the bound", head, past, "67108865 bytes (65 MB), more than 64 MB"},
      {"zero bytes", head + std::string(3, '\0'), 0, "not a text file (it holds NUL bytes)"},
  };
  const std::string file = Path("registry.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Put("registry.ini", c.bytes);
    if (c.size > 0) ASSERT_EQ(::truncate(file.c_str(), c.size), 0);
    compat::TakeRefusedXmlFiles();
    std::uint32_t v = 9;
    EXPECT_FALSE(compat::RegReadDword("Software\\Tavrel", "OneApp", v)) << "read as missing";
    EXPECT_EQ(compat::TIniFile(file).ReadInteger("Software\\Tavrel", "OneApp", 7), 7);
    const auto refused = compat::TakeRefusedXmlFiles();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Path, file);
    EXPECT_EQ(refused[0].Reason, c.reason);
    const std::int64_t before = compat::FileSize(file);

    ASSERT_TRUE(compat::RegWriteDword("Software\\Tavrel", "OneApp", 1));
    compat::TakeRefusedXmlFiles();  // (the write read it first)
    ASSERT_TRUE(compat::RegReadDword("Software\\Tavrel", "OneApp", v));
    EXPECT_EQ(v, 1u);
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".bad") aside.push_back(e.path().string());
    ASSERT_EQ(aside.size(), 1u) << "kept aside once";
    EXPECT_EQ(aside[0].rfind(file + ".", 0), 0u) << aside[0];
    EXPECT_EQ(compat::FileSize(aside[0]), before);
    if (c.size == 0) EXPECT_EQ(Get(fs::path(aside[0]).filename().string()), c.bytes);
    EXPECT_TRUE(compat::TakeRefusedXmlFiles().empty()) << "the new file reads";
  }
  // The drive map as the registry: a map refused keeps the default disk.
  Put("drives.ini", "[Drives]\nE=/mnt/e\n");
  ASSERT_EQ(::truncate(Path("drives.ini").c_str(), past), 0);
  compat::ReloadDriveMap();
  EXPECT_EQ(compat::MappedDrives(), std::vector<char>{'D'});
  const auto refused = compat::TakeRefusedXmlFiles();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].Path, Path("drives.ini"));
}

TEST_F(Registry, AutostartEntryQuotesTheProgram) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  const std::string program = dir_ + "/my \"video\" $HOME `x` 100%/vistamon";
  EXPECT_FALSE(compat::AutostartExists("QZMSoft"));
  ASSERT_TRUE(compat::AutostartWrite("QZMSoft", program));
  std::string command;
  ASSERT_TRUE(compat::AutostartExists("QZMSoft", &command));
  EXPECT_EQ(command, program);
  const std::string entry = Get("config/autostart/QZMSoft.desktop");
  EXPECT_NE(entry.find("Exec=\"" + dir_ + "/my \\\\\"video\\\\\" \\\\$HOME \\\\`x\\\\` 100%%/vistamon\"\n"),
            std::string::npos)
      << entry;
  EXPECT_FALSE(compat::AutostartWrite("../evil", program));
  EXPECT_FALSE(compat::AutostartWrite("QZMSoft", "prog\nX-Other=1"));
  EXPECT_TRUE(compat::AutostartRemove("QZMSoft"));
  EXPECT_FALSE(compat::AutostartExists("QZMSoft"));
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
