#include "setup/ConfigStage.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "compat/xml.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "emap/EMapCore.h"
#include "setup/ZavZip.h"
#include "setup/unLocalCfg.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStageList = "Stage.ini";
constexpr const char* kJournal = "Apply.journal";
constexpr const char* kJournalHead = "vistamon-apply 1";
constexpr const char* kPart = ".part";

std::string Slashed(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

bool IsXmlName(const std::string& name) { return compat::SameText(fs::path(name).extension().string(), ".xml"); }
bool IsIniName(const std::string& name) { return compat::SameText(fs::path(name).extension().string(), ".ini"); }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void DeleteTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

// Whether the users and roles in place once the set in folder is put in
// place hold a super administrator who can log in: the set's users and
// roles files where it holds them, else those in use, read as the start
// reads them. A set's roles file that does not load passes here: its own
// rule refuses it.
bool LeavesASuperUser(const std::string& folder) {
  auto pick = [&folder](const char* name, const std::string& inUse) {
    const std::string own = compat::FindFileNoCase(folder, name);
    return compat::FileExists(own) ? std::make_pair(own, true) : std::make_pair(inUse, false);
  };
  const auto [rolesPath, ownRoles] = pick("Roles.xml", RolesFilePath());
  TRoleMgr roles;
  if (!roles.LoadFrom(rolesPath) && ownRoles) return true;
  TUserMgr users;
  users.LoadFrom(pick("Users.xml", UsersFilePath()).first);
  // A start that finds no user makes the administrator, of the first super
  // administrator's role (of the built-in ones when it finds no role).
  if (users.Count() == 0) return roles.Count() == 0 || roles.SuperUserRole() != nullptr;
  return users.SuperUserWhoCanLogIn(roles) != nullptr;
}

// The map file, read as XML in a bound of its own.
bool IsMapName(const std::string& name) { return compat::SameText(fs::path(name).filename().string(), "map.dat"); }

// Why the file at path does not read as what its entry names; "" when it
// reads whole.
std::string FileFault(const std::string& entry, const std::string& path) {
  const std::string name = Slashed(entry);
  // Every data file first reads as XML within the bounds of the program's
  // loads: one too large is refused before it is read, one too deep before
  // a reader walks it.
  if (IsXmlName(name) || IsMapName(name)) {
    pugi::xml_document doc;
    const compat::XmlLoadResult loaded = compat::LoadXmlFile(doc, path, IsMapName(name) ? kMaxMapFileBytes : -1);
    // The import tells of its own items.
    if (loaded.refused) compat::ForgetRefusedXmlFile(path);
    if (loaded.tooLarge) return "too large: " + loaded.error;
    if (!loaded.ok || !doc.document_element()) return "not an XML document: " + loaded.error;
  }
  // Every INI file (the registry's values, the drive map, a map's list)
  // within the same bound, by the same reader.
  if (IsIniName(name)) {
    const compat::TIniFile ini(path);
    if (ini.Refused()) {
      compat::ForgetRefusedXmlFile(path);
      const std::int64_t size = compat::FileSize(path);
      return (size > compat::kMaxXmlFileBytes ? "too large: " : "not an INI file: ") + ini.Fault();
    }
  }
  if (compat::SameText(name, compat::AppExeName() + ".xml"))
    return IsSettingsFile(path) ? std::string() : "not a settings file";
  // Without a super administrator who can log in nobody could reach Setup
  // after the start: the users and roles of the set are read together, each
  // the set's file where it holds one, else the one in use.
  if (compat::SameText(name, "Users.xml")) {
    TUserMgr users;
    if (!users.LoadFrom(path)) return "not a users file, or one without a user";
    return LeavesASuperUser(compat::ExtractFilePath(path))
               ? std::string()
               : "a users file without a super administrator who can log in";
  }
  if (compat::SameText(name, "Roles.xml")) {
    TRoleMgr roles;
    if (!roles.LoadFrom(path)) return "not a roles file, or one without a role";
    // With the set's users file the combination is that file's to answer.
    if (compat::FileExists(compat::FindFileNoCase(compat::ExtractFilePath(path), "Users.xml"))) return {};
    return LeavesASuperUser(compat::ExtractFilePath(path))
               ? std::string()
               : "a roles file that leaves the users without a super administrator who can log in";
  }
  if (compat::SameText(name, "DevData.xml")) {
    TDeviceManager devices(path);
    const bool parsed = devices.DeviceFile()->Load();
    return parsed && !devices.DeviceFile()->Damaged ? std::string() : "not a whole device file";
  }
  return {};
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> Unhex(const std::string& hex) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A staged file and the place it takes; the file in use there goes to the
// set-aside folder under the move's position.
struct TMove {
  std::string From, To, Entry;
};

// The journal: a line of the staged file (below the staging folder), its
// place (below the home) and its list entry for each move, in order.
bool WriteJournal(const std::string& path, const std::vector<TMove>& moves) {
  const std::string stage = TfrmLocalCfg::StageFolder(), home = compat::AppPath();
  std::string text = std::string(kJournalHead) + "\n";
  for (const TMove& m : moves)
    text += Hex(fs::path(m.From).lexically_relative(stage).generic_string()) + " " +
            Hex(fs::path(m.To).lexically_relative(home).generic_string()) + " " + Hex(m.Entry) + "\n";
  return compat::AtomicWriteFile(path, text);
}

std::optional<std::vector<TMove>> ReadJournal(const std::string& path) {
  std::string text;
  // Bounded as every data file; the apply tells of it itself.
  const compat::DataFileRead read = compat::ReadDataFile(path, text);
  if (read.refused) compat::ForgetRefusedXmlFile(path);
  if (!read.exists || read.refused) return std::nullopt;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kJournalHead) return std::nullopt;
  std::vector<TMove> moves;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string from, to, entry, more;
    if (!(fields >> from >> to >> entry) || (fields >> more)) return std::nullopt;
    auto f = Unhex(from), t = Unhex(to), e = Unhex(entry);
    if (!f || !t || !e || f->empty() || t->empty() || !zavzip::IsSafeEntryName(*f) || !zavzip::IsSafeEntryName(*t))
      return std::nullopt;
    moves.push_back({TfrmLocalCfg::StageFolder() + *f, compat::AppPath() + *t, *e});
  }
  return moves;
}

// The program ended at a step (a test's stand-in).
struct TStopped {};

class TApplyRun {
 public:
  // True when the step is to be taken, false when it is to fail.
  bool Step(const std::string& path) {
    const TApplyStep what = StagedApplyHook ? StagedApplyHook(step_, path) : TApplyStep::Go;
    ++step_;
    if (what == TApplyStep::Stop) throw TStopped{};
    return what == TApplyStep::Go;
  }

 private:
  int step_ = 0;
};

std::string AsideFolder() { return TfrmLocalCfg::TempFolder() + "previous/"; }
std::string Kept(std::size_t k) { return AsideFolder() + std::to_string(k); }

// Undoes the moves of an apply, the last first: each staged file back into
// the staging folder, each set-aside file back into its place. Whatever
// cannot go back stays where it is; the entries of those in notBack.
bool Undo(const std::vector<TMove>& moves, TApplyRun& run, std::vector<std::string>& notBack) {
  bool whole = true;
  for (std::size_t k = moves.size(); k-- > 0;) {
    const TMove& m = moves[k];
    const std::string kept = Kept(k);
    // Copies across file systems cut short.
    for (const std::string& p : {m.From, m.To, kept}) RemoveFile(p + kPart);
    const bool staged = !Exists(m.From) && Exists(m.To);
    if (staged && (!run.Step(m.To) || !MovePath(m.To, m.From))) {
      whole = false;
      notBack.push_back(m.Entry);
      continue;
    }
    if (Exists(kept) && (!run.Step(kept) || !MovePath(kept, m.To))) {
      whole = false;
      notBack.push_back(m.Entry);
      // Rather the staged file in its place than none.
      if (staged && !Exists(m.To) && run.Step(m.From)) MovePath(m.From, m.To);
    }
  }
  return whole;
}

int Report(TStagedOutcome what, const std::vector<std::string>& names, std::vector<std::string>* failed,
           TStagedOutcome* outcome) {
  if (outcome) *outcome = what;
  if (failed) failed->insert(failed->end(), names.begin(), names.end());
  return static_cast<int>(names.size());
}

int Apply(TApplyRun& run, std::vector<std::string>* failed, TStagedOutcome* outcome, std::string* notice) {
  const std::string temp = TfrmLocalCfg::TempFolder();
  const std::string stage = TfrmLocalCfg::StageFolder();
  const std::string listPath = temp + kStageList;
  const std::string journal = temp + kJournal;
  // What an import or an unpack cut short left goes.
  DeleteTree(TfrmLocalCfg::IncomingFolder());
  DeleteTree(TfrmLocalCfg::ZipFolder());
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(temp, ec))
    if (e.path().filename().string().rfind(".unpack-", 0) == 0) DeleteTree(e.path().string());

  std::optional<std::vector<TMove>> journaled;
  if (Exists(journal) && !(journaled = ReadJournal(journal))) {
    // A journal cut short (the program ended while it was written, or the
    // disk lost it) names no move that can be trusted: it is kept aside and
    // the apply starts afresh, which finishes the set from what is still
    // staged. Files an apply set aside before it cannot be put back by
    // name: their folder is kept aside whole, and nothing waits for it.
    std::string text = FillIn(Translate("The journal %s of the last configuration apply cannot be read."), {journal});
    auto held = [&](const std::string& why) {
      text += " " + why;
      compat::OutputDebugString("[QZM]" + text);
      if (notice) *notice = text;
      return Report(TStagedOutcome::Held, {kJournal}, failed, outcome);
    };
    if (fs::exists(AsideFolder(), ec) && !fs::is_empty(AsideFolder(), ec)) {
      const std::string kept = TfrmLocalCfg::TempFolder() + "previous." + FormatDateTime("yyyymmddhhnnss", Now());
      if (!run.Step(AsideFolder()) || Exists(kept) ||
          !MovePath(fs::path(AsideFolder()).parent_path().string(), kept))
        return held(FillIn(Translate("The files it had set aside in %s cannot be moved to %s; the next start tries "
                                     "again."),
                           {AsideFolder(), kept}));
      text += " " + FillIn(Translate("The files it had set aside are kept in %s."), {kept});
    }
    std::string keptAs;
    if (!run.Step(journal) || !compat::KeepDamagedFile(journal, &keptAs) || !RemoveFile(journal) || Exists(journal))
      return held(Translate("It cannot be kept aside and removed; the next start tries again."));
    if (!keptAs.empty()) text += " " + FillIn(Translate("It was kept as %s."), {keptAs});
    compat::OutputDebugString("[QZM]" + text);
    if (notice) *notice = text;
  }
  if (journaled) {
    const std::vector<TMove>& moves = *journaled;
    std::vector<std::string> gone;
    if (Exists(listPath)) {
      // Cut short while the set was moving: what was set aside goes back,
      // and the set is tried again.
      std::vector<std::string> notBack;
      if (!Undo(moves, run, notBack)) return Report(TStagedOutcome::Held, notBack, failed, outcome);
      // A staged file that is gone makes the set one that cannot be whole.
      for (const TMove& m : moves)
        if (!Exists(m.From) && std::find(gone.begin(), gone.end(), m.Entry) == gone.end()) gone.push_back(m.Entry);
      if (!gone.empty() && run.Step(listPath)) RemoveFile(listPath);
    } else {
      // The whole set was in place when the last start ended.
      if (run.Step(stage)) DeleteTree(stage);
    }
    if (run.Step(AsideFolder())) DeleteTree(AsideFolder());
    if (run.Step(journal)) RemoveFile(journal);
    if (Exists(journal)) return Report(TStagedOutcome::Held, {kJournal}, failed, outcome);
    if (!gone.empty()) {
      DeleteTree(stage);
      return Report(TStagedOutcome::Refused, gone, failed, outcome);
    }
  } else {
    // Without a journal nothing set aside is waiting to go back.
    DeleteTree(AsideFolder());
  }

  if (!Exists(listPath)) {
    DeleteTree(stage);
    return Report(TStagedOutcome::None, {}, failed, outcome);
  }
  const compat::TIniFile list(listPath);
  if (list.Refused()) {
    // A list refused (too large, not text) names no set to trust: it is
    // kept aside, and the set goes.
    compat::ForgetRefusedXmlFile(listPath);
    std::string text = FillIn(Translate("The list %s of the staged configuration cannot be read (%s)."),
                              {listPath, list.Fault()});
    std::string keptAs;
    if (compat::KeepDamagedFile(listPath, &keptAs) && !keptAs.empty())
      text += " " + FillIn(Translate("It was kept as %s."), {keptAs});
    compat::OutputDebugString("[QZM]" + text);
    if (notice) *notice += (notice->empty() ? "" : "\n") + text;
    if (run.Step(listPath)) RemoveFile(listPath);
    DeleteTree(stage);
    return Report(TStagedOutcome::Refused, {std::string(kStageList) + ": " + list.Fault()}, failed, outcome);
  }
  std::vector<std::string> entries;
  for (const auto& [key, entry] : list.ReadSectionValues("FILES")) entries.push_back(entry);

  // Every staged item reads as what it is, or none is put in place.
  std::vector<std::string> missing, unreadable;
  for (const std::string& entry : entries) {
    const std::string from = PathBelow(stage, entry);
    const fs::file_status st = fs::symlink_status(from, ec);
    if (!fs::exists(st)) continue;  // the backup held none
    const bool folder = IsFolderEntry(entry);
    if (!zavzip::IsSafeEntryName(entry) || (folder ? !fs::is_directory(st) : !fs::is_regular_file(st))) {
      missing.push_back(entry);
      continue;
    }
    for (const TItemFault& fault : CheckConfigItem(entry, from)) {
      compat::OutputDebugString("[QZM]Imported configuration item " + fault.Name + ": " + fault.Reason);
      unreadable.push_back(fault.Name);
    }
  }
  if (!unreadable.empty()) {
    if (run.Step(listPath)) RemoveFile(listPath);
    DeleteTree(stage);
    return Report(TStagedOutcome::Refused, unreadable, failed, outcome);
  }

  // Every file of the staged set and its place.
  std::vector<TMove> moves;
  for (const std::string& entry : entries) {
    const std::string from = PathBelow(stage, entry);
    if (!Exists(from) || std::find(missing.begin(), missing.end(), entry) != missing.end()) continue;
    if (!IsFolderEntry(entry)) {
      moves.push_back({from, compat::LocalPath(entry), entry});
      continue;
    }
    compat::ForceDirectories(compat::LocalPath(entry));
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      moves.push_back({it->path().string(),
                       compat::LocalPath(entry + "/" + fs::relative(it->path(), from, ec).generic_string()), entry});
    }
    if (ec) missing.push_back(entry);
  }
  if (!missing.empty()) return Report(TStagedOutcome::Waiting, missing, failed, outcome);

  // The journal names every move before the first one.
  if (!run.Step(journal) || !WriteJournal(journal, moves))
    return Report(TStagedOutcome::Waiting, entries, failed, outcome);
  std::string stuck;
  for (std::size_t k = 0; k < moves.size() && stuck.empty(); ++k) {
    const TMove& m = moves[k];
    const fs::file_status st = fs::symlink_status(m.To, ec);
    if (m.To.empty() || fs::is_directory(st) || (fs::exists(st) && (!run.Step(m.To) || !MovePath(m.To, Kept(k)))) ||
        !run.Step(m.From) || !MovePath(m.From, m.To))
      stuck = m.Entry;
  }
  // The set is in place once its list is gone.
  if (stuck.empty() && (!run.Step(listPath) || !RemoveFile(listPath) || Exists(listPath))) stuck = kStageList;
  if (!stuck.empty()) {
    // The staged set stays whole for the next start.
    std::vector<std::string> notBack;
    if (!Undo(moves, run, notBack)) return Report(TStagedOutcome::Held, notBack, failed, outcome);
    if (run.Step(AsideFolder())) DeleteTree(AsideFolder());
    if (run.Step(journal)) RemoveFile(journal);
    return Report(TStagedOutcome::Waiting, {stuck}, failed, outcome);
  }
  if (run.Step(AsideFolder())) DeleteTree(AsideFolder());
  if (run.Step(stage)) DeleteTree(stage);
  if (run.Step(journal)) RemoveFile(journal);
  return Report(TStagedOutcome::Applied, {}, failed, outcome);
}

}  // namespace

bool IsFolderEntry(const std::string& entry) { return fs::path(Slashed(entry)).extension().empty(); }

std::string PathBelow(const std::string& folder, const std::string& entry) { return folder + Slashed(entry); }

bool MovePath(const std::string& fromPath, const std::string& toPath) {
  const fs::path from(fromPath), to(toPath);
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link || !fs::is_regular_file(fs::symlink_status(from, ec))) return false;
  const fs::path part = toPath + kPart;
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    fs::remove(part, ec);
    return false;
  }
  return fs::remove(from, ec);
}

std::vector<TItemFault> CheckConfigItem(const std::string& entry, const std::string& path) {
  std::vector<TItemFault> faults;
  if (!IsFolderEntry(entry)) {
    const std::string why = FileFault(entry, path);
    if (!why.empty()) faults.push_back({entry, why});
    return faults;
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const std::string item = Slashed(entry) + "/" + it->path().lexically_relative(path).generic_string();
    const fs::file_status st = it->symlink_status(ec);
    // A folder where a file is named (its name has an extension) would be
    // staged and then left out; anything but files and folders is no item.
    if (fs::is_directory(st) && !IsFolderEntry(file)) {
      faults.push_back({item, "a folder, where a file is named"});
      it.disable_recursion_pending();
      continue;
    }
    if (!fs::is_directory(st) && !fs::is_regular_file(st)) {
      faults.push_back({item, "neither a file nor a folder"});
      continue;
    }
    if (!fs::is_regular_file(st) || !(IsXmlName(file) || IsMapName(file) || IsIniName(file))) continue;
    // Below a folder only the XML form is asked for: the names of the
    // program's own files are those of the folder's top.
    const std::string why = FileFault(item, it->path().string());
    if (!why.empty()) faults.push_back({item, why});
  }
  if (ec) faults.push_back({entry, "cannot be read"});
  return faults;
}

int ApplyStagedConfig(std::vector<std::string>* failed, TStagedOutcome* outcome, std::string* notice) {
  TApplyRun run;
  try {
    return Apply(run, failed, outcome, notice);
  } catch (const TStopped&) {
    return -1;
  }
}

std::string StagedJournalPath() { return TfrmLocalCfg::TempFolder() + kJournal; }
