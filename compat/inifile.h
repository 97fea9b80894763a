#pragma once
// INI files with Windows semantics: sections and names match ignoring case,
// order is kept, values are the text after the first "=" on the line with
// spaces and one pair of enclosing double quotes removed; the first of two
// equal names wins. Comment lines (";") and blank lines are kept on save.
// A file is read as UTF-8 or as GB18030 (GBK) by one decision for the whole
// file (IsGb18030Text); a GB18030 file is saved as GB18030 again, any other as
// UTF-8 unless SetGb18030(true). UpdateFile replaces the file atomically.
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
};

}  // namespace compat
