/*
 * Holds an INI file in memory as an ordered list of sections and lines, so that a save can write
 * back what no caller touched. Bytes go through one parse that settles encoding and line ending,
 * lookups and edits then work on the parsed lines, and saving turns them into bytes again. Nothing
 * reaches the disk until UpdateFile is called. A refused file leaves the object empty but usable,
 * with a flag that makes the first save set the old file aside.
 */
#include "compat/inifile.h"

#include <cstdlib>

#include "compat/debuglog.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "compat/xml.h"

namespace compat {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// A value as its line holds it: one the reader would change (spaces at an
// end, or a pair of enclosing quotes of its own) goes in quotes, which the
// reader takes off again.
std::string Stored(const std::string& value) {
  // A value "x" with its own quotes is stored as ""x"", and the reader takes off just the outer
  // pair. The size test keeps a lone quote character from counting as a pair.
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  return quoted || Trim(value) != value ? "\"" + value + "\"" : value;
}

}  // namespace

// A missing file leaves fault_ empty and nothing parsed, so it acts as an empty INI and a later
// save has nothing to keep aside.
TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  RemoveStaleTemporaries(path_);
  std::string bytes;
  const DataFileRead read = ReadDataFile(path_, bytes);
  if (read.refused) {
    fault_ = read.error;
    if (!read.tooLarge) NoteRefusedXmlFile(path_, fault_);  // (one too large is taken down by the read)
  } else if (read.exists && bytes.find('\0') != std::string::npos) {
    fault_ = "not a text file (it holds NUL bytes)";
    NoteRefusedXmlFile(path_, fault_);
  } else if (read.exists) {
    Parse(bytes);
  }
  // An empty file is kept too: it is what a write cut short leaves.
  keepAside_ = Refused() || (read.exists && bytes.empty());
}

// The result has no path, so UpdateFile answers false for it; Text is the way to get its bytes.
TIniFile TIniFile::FromText(const std::string& bytes) {
  TIniFile ini;
  ini.Parse(bytes);
  return ini;
}

void TIniFile::Parse(const std::string& bytes) {
  gb18030_ = IsGb18030Text(bytes);  // saved back the way it came
  std::string text = gb18030_ ? Gb18030ToUtf8(bytes) : bytes;
  // The mark has to go before the lines are split, or it would stand in front of the first "[" and
  // that header would not be recognized.
  if (text.compare(0, 3, kUtf8Bom) == 0) text.erase(0, 3);
  const std::size_t firstLf = text.find('\n');
  // The first line end decides for the whole file, so mixed endings become uniform on save. Text
  // without any line feed gets "\r\n".
  eol_ = (firstLf != std::string::npos && firstLf > 0 && text[firstLf - 1] == '\r') || firstLf == std::string::npos
             ? "\r\n"
             : "\n";
  sections_.clear();
  prelude_.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    // This test comes before the search for "=", so "[a]=1" is a header named a. Whatever follows
    // the first "]" is not stored and is gone after a save.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.find(']') != std::string::npos) {
      sections_.push_back({Trim(trimmed.substr(1, trimmed.find(']') - 1)), {}});
      continue;
    }
    const std::size_t eq = line.find('=');
    // Lines ahead of the first header count as plain text even when they hold "=": they are saved
    // again but no lookup finds them.
    const bool isValue = !trimmed.empty() && trimmed[0] != ';' && eq != std::string::npos && !sections_.empty();
    if (!isValue) {
      if (sections_.empty())
        prelude_.push_back(line);
      else
        sections_.back().entries.push_back({line, "", true});
      continue;
    }
    std::string value = Trim(line.substr(eq + 1));
    // Trimming comes first, so spaces inside the quotes survive: the text after "=" in k= " a " is
    // read as a with one space on each side.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    sections_.back().entries.push_back({Trim(line.substr(0, eq)), value, false});
  }
}

// The pointer is good only until sections_ grows or shrinks. Of several sections with the same
// name the first is found, and the later ones are not searched.
TIniFile::Section* TIniFile::FindSection(const std::string& name) {
  for (auto& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

const TIniFile::Section* TIniFile::FindSection(const std::string& name) const {
  for (const auto& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& name, const std::string& def) const {
  if (const Section* s = FindSection(section))
    for (const auto& e : s->entries)
      if (!e.raw && SameText(e.name, name)) return e.value;
  return def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& name, int def) const {
  const std::string text = Trim(ReadString(section, name, ""));
  int v;
  if (TryStrToInt(text, v)) return v;
  // Hexadecimal as "0x1F" or "$1F", as the original's number reader took it.
  std::size_t skip = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : text.compare(0, 1, "$") == 0 ? 1 : 0;
  // Eight digits at most keep the number within 32 bits. "$1F" skips 1 character and gives 31;
  // "0xFFFFFFFF" skips 2 and the casts turn it into -1. The sign test below is needed because
  // strtoul itself accepts "+" and "-".
  if (skip && text.size() > skip && text.size() - skip <= 8) {
    char* end = nullptr;
    const unsigned long h = std::strtoul(text.c_str() + skip, &end, 16);
    if (end && *end == '\0' && text[skip] != '-' && text[skip] != '+') return static_cast<int>(static_cast<unsigned>(h));
  }
  return def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& name, bool def) const {
  // Any number other than 0 is true; text that does not read as a number gives def.
  return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
  // One line per value: a line break would split it into a stray line.
  std::string v = value;
  // Each character is replaced on its own, so a "\r\n" pair becomes two spaces.
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  Section* s = FindSection(section);
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  // This changes the same entry ReadString would return, and keeps its place and the spelling of
  // its name.
  for (auto& e : s->entries)
    if (!e.raw && SameText(e.name, name)) {
      e.value = v;
      return;
    }
  // New values go after the last value, before trailing blank lines.
  auto at = s->entries.end();
  while (at != s->entries.begin() && (at - 1)->raw && Trim((at - 1)->name).empty()) --at;
  // With the lines a=1, blank, blank the walk stops at index 1, so the new value lands right below
  // a=1. A comment line at the end stops the walk as well, and the value goes after it.
  s->entries.insert(at, {name, v, false});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& name, int value) {
  WriteString(section, name, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
  WriteString(section, name, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const { return FindSection(section) != nullptr; }

// Tells a missing value from an empty one, which ReadString with an empty def cannot.
bool TIniFile::ValueExists(const std::string& section, const std::string& name) const {
  if (const Section* s = FindSection(section))
    for (const auto& e : s->entries)
      if (!e.raw && SameText(e.name, name)) return true;
  return false;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

// A name that occurs twice is listed twice, although ReadString answers only with the first.
std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> names;
  if (const Section* s = FindSection(section))
    for (const auto& e : s->entries)
      if (!e.raw) names.push_back(e.name);
  return names;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> values;
  if (const Section* s = FindSection(section))
    for (const auto& e : s->entries)
      if (!e.raw) values.emplace_back(e.name, e.value);
  return values;
}

void TIniFile::EraseSection(const std::string& section) {
  // Every section of that name goes, since removing just the first would bring a later one into
  // view. The erase hands back the next position, so the loop does not step in that case.
  for (auto it = sections_.begin(); it != sections_.end();)
    it = SameText(it->name, section) ? sections_.erase(it) : it + 1;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& name) {
  if (Section* s = FindSection(section))
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
      if (!it->raw && SameText(it->name, name)) {
        s->entries.erase(it);
        // The erase invalidates the iterator, so the loop must end here.
        return;
      }
}

// Each line gets eol_, including a last one that had no line end when it was read.
std::string TIniFile::Text() const {
  std::string out;
  for (const auto& line : prelude_) out += line + eol_;
  for (const auto& s : sections_) {
    out += "[" + s.name + "]" + eol_;
    for (const auto& e : s.entries) out += (e.raw ? e.name : e.name + "=" + Stored(e.value)) + eol_;
  }
  if (gb18030_) return Utf8ToGb18030(out);
  // UTF-8 text that would read back as GB18030 is marked as UTF-8.
  return IsGb18030Text(out) ? kUtf8Bom + out : out;
}

bool TIniFile::UpdateFile() const {
  if (path_.empty()) return false;
  // The text is built first because its being empty decides below whether an empty file needs a
  // copy.
  const std::string text = Text();
  // The refused file is kept as it was before anything is written over it
  // (an empty one only when something is).
  if (keepAside_ && (Refused() || !text.empty())) {
    if (!KeepDamagedFile(path_, &keptAs_)) {
      OutputDebugString(path_ + ": a copy of the refused file cannot be kept aside; not written");
      return false;
    }
    if (!keptAs_.empty()) OutputDebugString(path_ + ": the refused file is kept as " + keptAs_);
    // Cleared before the write, so a retry after a failed write does not make a second copy.
    // fault_ stays as it is, and Refused() still answers true after a successful save.
    keepAside_ = false;
  }
  return AtomicWriteFile(path_, text);
}

}  // namespace compat
