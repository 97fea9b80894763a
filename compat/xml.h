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

#include "compat/damagedfile.h"

namespace compat {

// The largest data file read when its name sets no bound of its own.
constexpr std::int64_t kMaxXmlFileBytes = std::int64_t{64} << 20;
// The deepest nesting of elements read; the program's files have four
// levels at most.
constexpr int kMaxXmlDepth = 16;

// The files the program keeps and reads at every start are bounded each by
// what it can hold (XmlFileBound, by file name): in bytes, and in elements
// (each "<" but those of end tags, so also comments), as an element read
// costs up to some KB (a device record and its node in the tree) whatever
// its size. Each bound is some times what the largest station keeps in the
// file: a thousand devices of 64 cameras with their names and aliases
// (3,000 elements), a thousand accounts with their saved windows, a hundred
// roles with the rights of each device, a thousand camera groups of 64
// cameras, eight alarm rules on each of a thousand devices, plans of four
// sections a day for 4,000 cameras. A start on any one of them at its
// bounds, of any shape, stays within the program's memory of 300 MB.
struct XmlFileBounds {
  std::int64_t bytes = kMaxXmlFileBytes;
  std::int64_t elements = -1;  // -1: not bounded by its elements
};
// The bounds of the file at path by its name, ignoring case (the settings
// file is named after the program); a file named by none of the program's
// own has kMaxXmlFileBytes alone.
XmlFileBounds XmlFileBound(const std::string& path);

struct XmlLoadResult {
  bool exists = false;   // the file was there
  bool ok = false;       // parsed without error
  bool refused = false;  // too large or too deep: nothing of it was kept
  bool tooLarge = false;  // refused for its size (bytes or elements), unparsed
  std::int64_t bytes = -1;  // the file's size, when it was there
  std::string error;     // parser message, or why it was refused, when !ok

  // There, but not read whole.
  bool damaged() const { return exists && !ok; }
  // Why a damaged file was not read, as the operator is told it.
  std::string Fault() const { return bytes == 0 ? std::string("the file is empty") : error; }
};

// Loads path into doc. On a parse error doc keeps what was parsed; a file
// of more than maxBytes is refused without being read; by default the file
// has the bounds of its name (XmlFileBound), and one of more elements than
// they allow is refused unparsed. A folder in the file's place, or a file that
// cannot be read, exists and is not ok.
XmlLoadResult LoadXmlFile(pugi::xml_document& doc, const std::string& path, std::int64_t maxBytes = -1);
// Parses text (bytes as on disk) into doc.
XmlLoadResult LoadXmlText(pugi::xml_document& doc, const std::string& bytes);

// What ReadDataFile found.
struct DataFileRead {
  bool exists = false;      // something stands at path
  bool refused = false;     // there but not read: more than the bound, or unreadable (a folder in its place)
  bool tooLarge = false;    // refused for its size
  std::int64_t bytes = -1;  // its size, when it was there
  std::string error;        // why it was refused, or "file not found"
};
// Reads the bytes of the data file at path (XML, INI, the program's own
// lists) within maxBytes: one larger, by the size the file system tells or
// as it is read (one that grew, a pipe), is refused without being read
// whole and taken down for the operator to be told of it (compat/
// damagedfile.h); one that stands there but cannot be read (a folder in its
// place) is refused too, for its loader to tell as it tells a file that does
// not parse.
DataFileRead ReadDataFile(const std::string& path, std::string& bytes, std::int64_t maxBytes = kMaxXmlFileBytes);

// Loads a data file the program keeps and the operator cannot type again
// (devices, alarm rules, camera groups, record plans and settings): as
// LoadXmlFile, and a file that is there but does not read whole (a folder in
// its place, unreadable, empty, not XML, too large or too deep) is damaged():
// taken down to be told at the start (compat/damagedfile.h), for its loader
// to keep it aside before it writes over it. A missing file is a first start,
// told nothing.
XmlLoadResult LoadXmlDataFile(pugi::xml_document& doc, const std::string& path);

// The files refused and damaged, as compat/damagedfile.h keeps them.
using XmlRefusedFile = TDamagedFile;
inline std::vector<XmlRefusedFile> TakeRefusedXmlFiles() { return TakeDamagedFiles(); }
inline void NoteRefusedXmlFile(const std::string& path, const std::string& reason) { NoteDamagedFile(path, reason); }
inline void ForgetRefusedXmlFile(const std::string& path) { ForgetDamagedFile(path); }
// The document as bytes on disk: "gb2312" declaration, GB2312, indented. A
// character GB2312 lacks is written as a character reference in attribute
// values and text, as its GB18030 bytes in names (only a name read from a
// file holds one), as "?" in comments. Bytes a load kept because they did
// not decode are written back as they came.
std::string SaveXmlText(const pugi::xml_document& doc);
// Writes the document atomically; answers success. A document past the
// bounds its next read keeps (XmlFileBound) is not written: the file stays
// as it was, and the refusal is traced by name. On a failure why (when
// given) gets what stopped it, as a phrase ("more than 1 MB", "more than
// 8192 elements", "cannot be written"); on success "".
bool SaveXmlFile(const pugi::xml_document& doc, const std::string& path, std::string* why = nullptr);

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
