#include "compat/xml.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"

namespace compat {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The encoding label of the XML declaration at the start of bytes, lower
// case, or "" when there is none.
std::string DeclaredEncoding(const std::string& bytes) {
  std::size_t at = 0;
  if (bytes.compare(0, 3, kUtf8Bom) == 0) at = 3;
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) <= ' ') ++at;
  if (bytes.compare(at, 5, "<?xml") != 0) return {};
  const std::size_t end = bytes.find("?>", at);
  if (end == std::string::npos) return {};
  const std::string decl = bytes.substr(at, end - at);
  const std::size_t enc = decl.find("encoding");
  if (enc == std::string::npos) return {};
  std::size_t q = decl.find_first_of("\"'", enc);
  if (q == std::string::npos) return {};
  const std::size_t close = decl.find(decl[q], q + 1);
  if (close == std::string::npos) return {};
  return LowerCase(Trim(decl.substr(q + 1, close - q - 1)));
}

// Labels of the Chinese code pages, read alike: GB18030 reads GBK and GB2312.
bool IsGbLabel(const std::string& label) {
  return label == "gb2312" || label == "gbk" || label == "gb18030" || label == "cp936" || label == "x-gbk" ||
         label == "windows-936";
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Whether some element of doc lies more than kMaxXmlDepth levels deep (the
// root element is level 1); the walk keeps no stack and stops at the first.
bool TooDeep(const pugi::xml_document& doc) {
  struct Walker : pugi::xml_tree_walker {
    bool deep = false;
    bool for_each(pugi::xml_node& node) override {
      deep = node.type() == pugi::node_element && depth() >= kMaxXmlDepth;
      return !deep;
    }
  } walker;
  const_cast<pugi::xml_document&>(doc).traverse(walker);
  return walker.deep;
}

std::string TooLargeReason(std::int64_t bytes, std::int64_t maxBytes) {
  const auto mb = [](std::int64_t n) { return std::to_string((n + (1 << 20) - 1) >> 20); };
  return bytes >= 0 ? std::to_string(bytes) + " bytes (" + mb(bytes) + " MB), more than " + mb(maxBytes) + " MB"
                    : "more than " + mb(maxBytes) + " MB";
}

}  // namespace

XmlLoadResult LoadXmlText(pugi::xml_document& doc, const std::string& bytes) {
  XmlLoadResult result;
  result.exists = true;
  result.bytes = static_cast<std::int64_t>(bytes.size());
  const std::string label = DeclaredEncoding(bytes);
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  std::string text;
  // Bytes that do not decode are kept as they stand, for the next save to
  // write them back; a byte order mark is no text.
  const bool bom = bytes.compare(0, 3, kUtf8Bom) == 0;
  const auto asGb = [&] { return Gb18030ToUtf8Keeping(bom ? bytes.substr(3) : bytes); };
  if (IsGbLabel(label)) {
    text = asGb();
  } else if (label == "iso-8859-1" || label == "latin1") {
    text = bytes;
    encoding = pugi::encoding_latin1;
  } else if (label.empty()) {
    // Unlabelled Chinese text comes from older installations' writers,
    // which only ever wrote GBK, also after a byte order mark.
    text = IsGb18030Text(bytes) || !IsValidUtf8(bytes) ? asGb() : bytes;
  } else {
    // "utf-8", or a label this reader does not know: bytes that are not
    // UTF-8 can only be GBK from those writers, and taken as they stand they
    // would reach memory as broken UTF-8 the save could not write back.
    // Valid UTF-8 under another label (wide encodings show their zero
    // bytes) is left to the parser to detect.
    const bool utf8Label = label == "utf-8" || label == "utf8";
    const bool gb = !IsValidUtf8(bytes);
    text = gb ? asGb() : bytes;
    if (!utf8Label && !gb) encoding = pugi::encoding_auto;
  }
  const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, encoding);
  result.ok = static_cast<bool>(r);
  if (!result.ok) result.error = std::string(r.description()) + " at offset " + std::to_string(r.offset);
  // Also what a damaged file parsed before its fault: none of it is kept.
  if (TooDeep(doc)) {
    doc.reset();
    result.ok = false;
    result.refused = true;
    result.error = "nested more than " + std::to_string(kMaxXmlDepth) + " levels deep";
  }
  return result;
}

DataFileRead ReadDataFile(const std::string& path, std::string& bytes, std::int64_t maxBytes) {
  DataFileRead result;
  bool tooLarge = false;
  // Refused by its size as the file system tells it before a byte is read.
  const std::int64_t size = FileSize(path);
  if (size <= maxBytes && ReadFile(path, bytes, maxBytes, tooLarge)) {
    result.exists = true;
    result.bytes = static_cast<std::int64_t>(bytes.size());
    return result;
  }
  if (size > maxBytes || tooLarge) {
    result.exists = true;
    result.refused = result.tooLarge = true;
    result.bytes = size;
    // (a file that grew while it was read, or a pipe, tells no size)
    result.error = TooLargeReason(size > maxBytes ? size : -1, maxBytes);
    NoteRefusedXmlFile(path, result.error);
  } else if (const std::string unreadable = UnreadableReason(path); !unreadable.empty()) {
    result.exists = true;
    result.refused = true;
    result.error = unreadable;
  } else {
    result.error = "file not found";
  }
  return result;
}

XmlFileBounds XmlFileBound(const std::string& path) {
  constexpr std::int64_t kStationBytes = std::int64_t{8} << 20;
  static const struct {
    const char* name;
    XmlFileBounds bounds;
  } kBounds[] = {
      {"DevData.xml", {kStationBytes, 8 << 10}},       {"Users.xml", {kStationBytes, 64 << 10}},
      {"Roles.xml", {kStationBytes, 256 << 10}},      {"CameraGroup.xml", {kStationBytes, 128 << 10}},
      {"Desktop.xml", {kStationBytes, 256 << 10}},    {"AlarmDef.xml", {kStationBytes, 256 << 10}},
      {"RecordTask.xml", {kStationBytes, 256 << 10}},
  };
  const std::string name = ExtractFileName(path);
  // one element of a few hundred short values
  if (SameText(name, AppExeName() + ".xml")) return {std::int64_t{1} << 20, -1};
  for (const auto& file : kBounds)
    if (SameText(name, file.name)) return file.bounds;
  return {};
}

namespace {

// Why bytes (a whole file) are past bounds, with their size when sized; ""
// when they are within them.
std::string PastBounds(const std::string& bytes, const XmlFileBounds& bounds, bool sized = true) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (size > bounds.bytes) return TooLargeReason(sized ? size : -1, bounds.bytes);
  if (bounds.elements >= 0) {
    // every "<" but that of an end tag ("<" never stands in a value)
    std::int64_t elements = 0;
    for (std::size_t at = bytes.find('<'); at != std::string::npos; at = bytes.find('<', at + 1))
      if (at + 1 == bytes.size() || bytes[at + 1] != '/') ++elements;
    if (elements > bounds.elements) return "more than " + std::to_string(bounds.elements) + " elements";
  }
  return {};
}

}  // namespace

XmlLoadResult LoadXmlFile(pugi::xml_document& doc, const std::string& path, std::int64_t maxBytes) {
  const XmlFileBounds bounds = maxBytes < 0 ? XmlFileBound(path) : XmlFileBounds{maxBytes};
  RemoveStaleTemporaries(path);
  XmlLoadResult result;
  std::string bytes;
  const DataFileRead read = ReadDataFile(path, bytes, bounds.bytes);
  if (!read.exists || read.refused) {
    doc.reset();
    result.exists = read.exists;
    result.refused = result.tooLarge = read.tooLarge;
    result.bytes = read.bytes;
    result.error = read.error;
    return result;
  }
  if (const std::string past = PastBounds(bytes, bounds); !past.empty()) {
    doc.reset();
    result.exists = result.refused = result.tooLarge = true;
    result.bytes = read.bytes;
    result.error = past;
    NoteRefusedXmlFile(path, past);
    return result;
  }
  result = LoadXmlText(doc, bytes);
  if (result.refused) NoteRefusedXmlFile(path, result.error);
  return result;
}

XmlLoadResult LoadXmlDataFile(pugi::xml_document& doc, const std::string& path) {
  XmlLoadResult result = LoadXmlFile(doc, path);
  // (one refused for its size or depth is taken down by the load)
  if (result.damaged() && !result.refused)
    NoteRefusedXmlFile(path, result.Fault());
  return result;
}

namespace {

// What a run of serialised XML holds, which decides how a character GB2312
// lacks is written: a reference in values and text; its GB18030 bytes in
// names (only a name read from a file holds one, and this reader reads them
// back); "?" in comments, CDATA and processing instructions.
enum class RunKind { kText, kName, kOther };

// Hands each run of serialised XML in turn to emitRun(text, kind), as views
// into xml: a save holds no copy of the runs beside the text.
template <typename EmitRun>
void ForEachMarkupRun(const std::string& xml, EmitRun&& emitRun) {
  std::size_t at = 0;
  auto emit = [&](std::size_t end, RunKind kind) {
    if (end > at) emitRun(std::string_view(xml).substr(at, end - at), kind);
    at = end;
  };
  while (at < xml.size()) {
    const std::size_t lt = xml.find('<', at);
    emit(lt == std::string::npos ? xml.size() : lt, RunKind::kText);
    if (at >= xml.size()) break;
    std::string close;
    if (xml.compare(at, 4, "<!--") == 0) close = "-->";
    else if (xml.compare(at, 9, "<![CDATA[") == 0) close = "]]>";
    else if (xml.compare(at, 2, "<?") == 0) close = "?>";
    if (!close.empty()) {
      const std::size_t end = xml.find(close, at);
      emit(end == std::string::npos ? xml.size() : end + close.size(), RunKind::kOther);
      continue;
    }
    // A tag: names outside quotes, values inside.
    std::size_t i = at;
    while (i < xml.size() && xml[i] != '>') {
      if (xml[i] == '"' || xml[i] == '\'') {
        emit(i + 1, RunKind::kName);
        const std::size_t q = xml.find(xml[i], i + 1);
        emit(q == std::string::npos ? xml.size() : q, RunKind::kText);
        i = at + 1;  // past the closing quote, which starts the next run
        continue;
      }
      ++i;
    }
    emit(i < xml.size() ? i + 1 : xml.size(), RunKind::kName);
  }
}

// The bytes on disk of a run of values or text (refs), or of comments and the
// like: a GB2312 character as itself, another one as a reference or "?". A
// byte a load kept because it did not decode is written back as it came;
// with refAfterKept the character after it is written as a reference, so
// that the two cannot read back as one sequence.
std::string Gb2312RunBytes(const std::string& text, bool refs, bool refAfterKept) {
  auto reference = [](std::uint32_t cp) { return Format("&#x%X;", cp); };
  auto unknown = [](std::uint32_t) { return std::string("?"); };
  std::string out;
  bool afterKept = false;
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t cp = 0;
    std::size_t n = Utf8CharAt(text, at, cp);
    if (n == 0) {
      out += text[at++];
      afterKept = true;
      continue;
    }
    // (below "0" nothing continues a sequence, and "&" starts an entity)
    if (afterKept && refAfterKept && cp >= '0') {
      out += reference(cp);
      at += n;
    }
    afterKept = false;
    std::size_t end = at;
    while (end < text.size() && (n = Utf8CharAt(text, end, cp)) != 0) end += n;
    const std::string part = text.substr(at, end - at);
    out += refs ? Utf8ToGb2312(part, reference) : Utf8ToGb2312(part, unknown);
    at = end;
  }
  return out;
}

std::string RunBytes(const std::string& text, RunKind kind) {
  if (kind == RunKind::kName) return Utf8ToGb18030Keeping(text);
  const bool refs = kind == RunKind::kText;
  const std::string out = Gb2312RunBytes(text, refs, false);
  if (!refs || IsValidUtf8(text) || Gb18030ToUtf8Keeping(out) == text) return out;
  return Gb2312RunBytes(text, refs, true);
}

}  // namespace

std::string SaveXmlText(const pugi::xml_document& doc) {
  StringWriter w;
  w.out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n";
  // The declaration is always ours; one the document carries is left out.
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() != pugi::node_declaration) n.print(w, "  ", pugi::format_default, pugi::encoding_utf8);
  std::string out;
  ForEachMarkupRun(w.out, [&out](std::string_view text, RunKind kind) { out += RunBytes(std::string(text), kind); });
  return out;
}

bool SaveXmlFile(const pugi::xml_document& doc, const std::string& path, std::string* why) {
  const std::string bytes = SaveXmlText(doc);
  std::string fault;
  // (the bound alone: one cause for every save past it, whatever its size)
  if (const std::string past = PastBounds(bytes, XmlFileBound(path), false); !past.empty()) {
    fault = past;
    OutputDebugString("[QZM]" + path + ": not saved, " + std::to_string(bytes.size()) + " bytes, " + past +
                      ", which the next start would not read; the file stays as it was");
  } else if (!AtomicWriteFile(path, bytes)) {
    fault = "cannot be written";
  }
  if (why != nullptr) *why = fault;
  return fault.empty();
}

pugi::xml_attribute FindAttr(const pugi::xml_node& node, const std::string& name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (::strcasecmp(a.name(), name.c_str()) == 0) return a;
  return {};
}

pugi::xml_node FindChild(const pugi::xml_node& node, const std::string& name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && ::strcasecmp(c.name(), name.c_str()) == 0) return c;
  return {};
}

pugi::xml_attribute SetAttr(pugi::xml_node node, const std::string& name, const std::string& value) {
  pugi::xml_attribute a = FindAttr(node, name);
  if (!a) a = node.append_attribute(name.c_str());
  a.set_value(value.c_str());
  return a;
}

std::string AttrStr(const pugi::xml_node& node, const std::string& name, const std::string& def) {
  pugi::xml_attribute a = FindAttr(node, name);
  return a ? std::string(a.value()) : def;
}

int AttrInt(const pugi::xml_node& node, const std::string& name, int def) {
  pugi::xml_attribute a = FindAttr(node, name);
  return a ? StrToIntDef(Trim(a.value()), def) : def;
}

double AttrFloat(const pugi::xml_node& node, const std::string& name, double def) {
  pugi::xml_attribute a = FindAttr(node, name);
  double v;
  return a && TextToFloat(a.value(), v) ? v : def;
}

namespace {

bool IsAsciiNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// Non-ASCII name characters of XML 1.0 (fifth edition) outside the BMP's
// forbidden ranges.
bool IsXmlNameCodepoint(std::uint32_t cp) {
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) || (cp >= 0x200C && cp <= 0x200D) ||
         (cp >= 0x2070 && cp <= 0x218F) || (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF) ||
         cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x203F && cp <= 0x2040);
}

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

}  // namespace

bool IsElementName(const std::string& name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return IsNameStart(static_cast<unsigned char>(c)) || IsAsciiNameChar(c);
  });
}

std::string SafeElementName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += IsAsciiNameChar(c) ? c : '_';
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t n = Utf8CharAt(name, i, cp);
    if (n == 0) {
      out += '_';
      ++i;
      continue;
    }
    // Kept only when GB2312 holds it: a "?" in a name would break the whole
    // document.
    const std::string ch = name.substr(i, n);
    const bool keep = IsXmlNameCodepoint(cp) && Utf8ToGb2312(ch, [](std::uint32_t) { return std::string(); }).size() > 0;
    out += keep ? ch : "_";
    i += n;
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9') || out[0] == '-' || out[0] == '.') out.insert(0, "_");
  return out;
}

}  // namespace compat
