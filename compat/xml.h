#pragma once
// XML documents as the system writes them: declaration version "1.0",
// encoding "gb2312" with GB2312 bytes on disk; UTF-8 in memory (pugixml).
// Files are read whatever their label (gb2312/gbk, utf-8, none) and saved
// atomically; bytes that decode under no reading stay in memory as they
// stand (never valid UTF-8 there) and the next save writes them back.
//
// Every file is bounded before the program uses it: a file larger than the
// cap is refused unread, and one nested deeper than the program's files
// ever are is refused once parsed (the parser walks any depth, but walks of
// the document and its indented save cost its depth times its size, which
// for 100,000 levels is gigabytes). A refused document is left empty, as
// one that does not parse at all, so that every loader takes it for a
// damaged file: it stays as it is on disk until a save keeps it aside.
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace compat {

// The largest data file read: far above what any station keeps (a device
// file of a thousand devices of 64 cameras is a few MB).
constexpr std::int64_t kMaxXmlFileBytes = std::int64_t{64} << 20;
// The deepest nesting of elements read; the program's files have four
// levels at most.
constexpr int kMaxXmlDepth = 16;

struct XmlLoadResult {
  bool exists = false;   // the file was there
  bool ok = false;       // parsed without error
  bool refused = false;  // too large or too deep: nothing of it was kept
  bool tooLarge = false;  // refused for its size, unread
  std::int64_t bytes = -1;  // the file's size, when it was there
  std::string error;     // parser message, or why it was refused, when !ok
};

// Loads path into doc. On a parse error doc keeps what was parsed; a file
// of more than maxBytes is refused without being read.
XmlLoadResult LoadXmlFile(pugi::xml_document& doc, const std::string& path,
                          std::int64_t maxBytes = kMaxXmlFileBytes);
// Parses text (bytes as on disk) into doc.
XmlLoadResult LoadXmlText(pugi::xml_document& doc, const std::string& bytes);

// What ReadDataFile found.
struct DataFileRead {
  bool exists = false;      // the file was there
  bool refused = false;     // more than the bound: not read
  std::int64_t bytes = -1;  // its size, when it was there
  std::string error;        // why it was refused, or "file not found"
};
// Reads the bytes of the data file at path (XML, INI, the program's own
// lists) within maxBytes: one larger, by the size the file system tells or
// as it is read (one that grew, a pipe), is refused without being read
// whole and taken down for the operator to be told of it, as every loader
// of a data file does.
DataFileRead ReadDataFile(const std::string& path, std::string& bytes, std::int64_t maxBytes = kMaxXmlFileBytes);

// Before the program writes over a data file that was refused or did not
// read, a copy of it is kept as "<name>.<yyyymmddhhnnss>.bad" beside it (a
// piece at a time: it may be one refused for its size). True when the copy
// is there (its path in keptAs) or path is not.
bool KeepDamagedFile(const std::string& path, std::string* keptAs = nullptr);

// A file LoadXmlFile refused, and why.
struct XmlRefusedFile {
  std::string Path;
  std::string Reason;
};
// The files refused since the last call, each once, in the order refused,
// for the operator to be told of them; taken, they are forgotten.
std::vector<XmlRefusedFile> TakeRefusedXmlFiles();
// Takes down a file refused as damaged for the operator to be told of it
// (and in the debug output); a file too large or too deep is taken down by
// its load itself.
void NoteRefusedXmlFile(const std::string& path, const std::string& reason);
// Forgets the refusal of path (a check that tells of it itself).
void ForgetRefusedXmlFile(const std::string& path);
// The document as bytes on disk: "gb2312" declaration, GB2312, indented. A
// character GB2312 lacks is written as a character reference in attribute
// values and text, as its GB18030 bytes in names (only a name read from a
// file holds one), as "?" in comments. Bytes a load kept because they did
// not decode are written back as they came.
std::string SaveXmlText(const pugi::xml_document& doc);
// Writes the document atomically; answers success.
bool SaveXmlFile(const pugi::xml_document& doc, const std::string& path);

// Attribute of node whose name equals name ignoring case (empty when none).
pugi::xml_attribute FindAttr(const pugi::xml_node& node, const std::string& name);
// Child element whose name equals name ignoring case (empty when none).
pugi::xml_node FindChild(const pugi::xml_node& node, const std::string& name);
// The attribute found ignoring case, created (appended) when missing.
pugi::xml_attribute SetAttr(pugi::xml_node node, const std::string& name, const std::string& value);

// Attribute readers with defaults; numbers read as signed decimal.
std::string AttrStr(const pugi::xml_node& node, const std::string& name, const std::string& def = "");
int AttrInt(const pugi::xml_node& node, const std::string& name, int def = 0);
double AttrFloat(const pugi::xml_node& node, const std::string& name, double def = 0);

// A text usable as an element name: letters, digits, "_", "-", "." kept,
// anything else "_", a leading digit, "-" or "." prefixed with "_". Valid names
// come back unchanged.
std::string SafeElementName(const std::string& name);
// Whether name has the form of an element name as a load gives it: a letter,
// "_", ":" or a byte above 127 first, then also digits, "-" and ".". Such a
// name is saved as it was read.
bool IsElementName(const std::string& name);

}  // namespace compat
