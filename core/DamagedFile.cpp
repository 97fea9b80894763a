/*
 * Moves an unreadable file out of the way by renaming it, then saves the new document under the
 * freed name.
 */
#include "core/DamagedFile.h"

#include <cstdio>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "compat/xml.h"

bool KeepDamagedFile(const std::string& path) {
  if (!compat::FileExists(path)) return true;
  const std::string stem = path + "." + FormatDateTime("yyyymmddhhnnss", Now());
  std::string aside = stem + ".bad";
  // A second file within the same second becomes "-1.bad", the next "-2.bad".
  for (int n = 1; compat::FileExists(aside); ++n) aside = stem + "-" + std::to_string(n) + ".bad";
  return std::rename(path.c_str(), aside.c_str()) == 0;
}

bool ReplaceXmlFile(const pugi::xml_document& doc, const std::string& path, bool& damaged) {
  if (damaged) {
    if (!KeepDamagedFile(path)) return false;
    damaged = false;
  }
  return compat::SaveXmlFile(doc, path);
}
