/*
 * Gathers what the XML data files have in common: replacing a file, wording notices, storing
 * passwords and naming elements. Passwords and IDs each have a write and a read half that must
 * stay inverse, StorePassword with ReadStoredPassword and AddObjectElement with IdOfElement. A
 * change to one half makes existing files read back differently.
 */
#include "core/DataFile.h"

#include <algorithm>

#include "compat/damagedfile.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DESCrypt.h"
#include "core/Language.h"

bool ReplaceXmlFile(const pugi::xml_document& doc, const std::string& path, bool& damaged, std::string* keptAs,
                    std::string* why) {
  if (damaged) {
    if (!compat::KeepDamagedFile(path, keptAs)) {
      if (why != nullptr) *why = "the damaged file cannot be kept aside";
      return false;
    }
    // Cleared before the save: if that fails, a retry does not keep a second copy.
    damaged = false;
  }
  return compat::SaveXmlFile(doc, path, why);
}

std::string UnreadableFileNotice(const std::string& path, const std::string& fault, const std::string& outcome) {
  return FillIn(Translate("%s cannot be read (%s): %s, and it is kept aside when a new one is saved in its place."),
                {path, fault, outcome});
}

std::string KeptAsideNotice(const std::string& path, const std::string& keptAs) {
  return FillIn(Translate("%s could not be read: it is kept as %s, and a new one is saved in its place."),
                {path, keptAs});
}

std::string ReadStoredPassword(const std::string& stored, const std::string& key) {
  // DES output comes in 8-byte blocks, so the shortest enciphered password has 16 digits; an empty
  // one is stored empty and returns here.
  if (stored.size() <= 15) return stored;
  try {
    return compat::Gb18030ToUtf8Keeping(DesDecryptHex(stored, key));
  } catch (const EDesError&) {
    return stored;
  }
}

std::string StorePassword(const std::string& password, const std::string& key) {
  return DesEncryptHex(compat::Utf8ToGb18030Keeping(password), key);
}

pugi::xml_node NewDataDocument(pugi::xml_document& doc, const char* comment) {
  doc.append_child(pugi::node_comment).set_value(comment);
  return doc.append_child("Root");
}

void AppendAttr(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name).set_value(value.c_str());
}

void AppendAttr(pugi::xml_node node, const char* name, long long value) { AppendAttr(node, name, std::to_string(value)); }

std::string IdOfElement(const pugi::xml_node& node) {
  constexpr int kIdChars = 32;
  const std::string name = node.name();
  // whole characters from the second on; a byte kept undecoded counts as one
  auto charEnd = [&](std::size_t at) {
    std::uint32_t cp = 0;
    // At least one byte is consumed, or the loop below would not advance on a byte that does not
    // decode.
    return at + std::max<std::size_t>(1, compat::Utf8CharAt(name, at, cp));
  };
  // With no first character to skip, substr would start past the end and throw.
  if (name.empty()) return {};
  const std::size_t start = charEnd(0);
  std::size_t end = start;
  // For "_AB" start is 1 and end moves from 1 to 3, giving "AB".
  for (int chars = 0; end < name.size() && chars < kIdChars; ++chars) end = charEnd(end);
  return name.substr(start, end - start);
}

pugi::xml_node AddObjectElement(pugi::xml_node parent, const std::string& id) {
  // an ID read from the file goes back as it came
  const std::string name = "_" + id;
  return parent.append_child((compat::IsElementName(name) ? name : compat::SafeElementName(name)).c_str());
}
