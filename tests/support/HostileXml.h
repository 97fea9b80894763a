#pragma once
// Data files made to hurt their reader: nested far deeper than any file the
// program writes, or larger than any station keeps.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "compat/xml.h"

namespace testsupport {

// head, then levels elements each inside the one before ("<a><a>...</a></a>"),
// then tail. 100,000 levels take 700 KB.
inline std::string NestedXml(const std::string& head, int levels, const std::string& tail) {
  std::string xml = head;
  xml.reserve(head.size() + static_cast<std::size_t>(levels) * 7 + tail.size());
  for (int i = 0; i < levels; ++i) xml += "<a>";
  for (int i = 0; i < levels; ++i) xml += "</a>";
  return xml + tail;
}

// A document that reads whole, of exactly bytes bytes: head and tail around
// a comment that fills it up.
inline std::string PaddedXml(const std::string& head, const std::string& tail, std::int64_t bytes) {
  const std::string open = "<!--", close = "-->";
  const std::int64_t fill = bytes - static_cast<std::int64_t>(head.size() + open.size() + close.size() + tail.size());
  return head + open + std::string(static_cast<std::size_t>(fill > 0 ? fill : 0), 'x') + close + tail;
}

// A way a data file on disk is damaged: what is put in its place, and
// what its reader tells of it.
struct FileDamage {
  const char* what;
  std::function<void(const std::string& path)> make;
  const char* told;
};
// Random bytes, an empty file, a folder (holding "inside") in its place.
inline std::vector<FileDamage> FileDamages() {
  const auto put = [](const std::string& bytes) {
    return [bytes](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; };
  };
  return {
      {"random bytes", put(std::string("\x9f\x03\xe1\x00\x7f<\xfe\x11\x88\x42", 10)), "offset"},
      {"an empty file", put(""), "the file is empty"},
      {"a folder", [](const std::string& path) { std::filesystem::create_directories(path + "/inside"); },
       "a folder stands in its place"},
  };
}

// What the program saves of doc once its attribute pad is filled so that
// this is exactly bytes bytes long.
inline std::string SavedAtBytes(pugi::xml_document& doc, pugi::xml_attribute pad, std::int64_t bytes) {
  pad.set_value("");
  const auto empty = static_cast<std::int64_t>(compat::SaveXmlText(doc).size());
  pad.set_value(std::string(static_cast<std::size_t>(bytes > empty ? bytes - empty : 0), 'x').c_str());
  return compat::SaveXmlText(doc);
}

}  // namespace testsupport
