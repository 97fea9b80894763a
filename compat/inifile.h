#pragma once
// INI files with Windows semantics: sections and names match ignoring case,
// order is kept, values are the text after the first "=" on the line with
// spaces and one pair of enclosing double quotes removed; the first of two
// equal names wins. Comment lines (";") and blank lines are kept on save.
// A file is read as UTF-8 or as GB18030 (GBK) by one decision for the whole
// file (IsGb18030Text); a GB18030 file is saved as GB18030 again, any other as
// UTF-8 unless SetGb18030(true). UpdateFile replaces the file atomically.
//
// A file is bounded as every data file is (ReadDataFile): one larger than
// the cap is refused unread, and one holding NUL bytes (no text file does)
// is refused as damaged; either is taken down for the operator to be told
// of it and reads as empty. The first UpdateFile over a refused file, or
// over an empty one, keeps a copy of it aside (".bad") before it writes, and
// writes nothing when the copy cannot be made.
#include <string>
#include <utility>
#include <vector>

namespace compat {

class TIniFile {
 public:
  explicit TIniFile(std::string path);  // reads the file when it exists
  static TIniFile FromText(const std::string& bytes);

  std::string ReadString(const std::string& section, const std::string& name, const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& name, int def) const;
  bool ReadBool(const std::string& section, const std::string& name, bool def) const;
  void WriteString(const std::string& section, const std::string& name, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& name, int value);
  void WriteBool(const std::string& section, const std::string& name, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& name) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // names
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& name);

  void SetGb18030(bool gb18030) { gb18030_ = gb18030; }
  std::string Text() const;  // bytes as they would be saved
  bool UpdateFile() const;   // atomic; answers success
  const std::string& Path() const { return path_; }
  // Whether the file was there but refused (too large, or not text), and
  // why; "" when it read or was not there.
  bool Refused() const { return !fault_.empty(); }
  const std::string& Fault() const { return fault_; }
  // Where the last UpdateFile kept the refused file.
  const std::string& KeptAs() const { return keptAs_; }

 private:
  TIniFile() = default;
  void Parse(const std::string& text);
  // A line of a section: a value, or a comment or other line kept as it was.
  struct Entry {
    std::string name;
    std::string value;
    bool raw = false;  // name holds the whole line
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* FindSection(const std::string& name);
  const Section* FindSection(const std::string& name) const;
  std::string path_;
  std::vector<std::string> prelude_;  // lines before the first section
  std::vector<Section> sections_;
  std::string eol_ = "\r\n";
  bool gb18030_ = false;
  std::string fault_;
  mutable bool keepAside_ = false;  // the refused file is still on disk
  mutable std::string keptAs_;
};

}  // namespace compat
