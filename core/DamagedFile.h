#pragma once
// A data file that failed to parse may still hold what the user cannot
// type again (accounts, devices, the role IDs users refer to): before the
// program writes over it, the file is put aside as
// "<name>.<yyyymmddhhnnss>.bad" beside itself.
#include <string>

#include <pugixml.hpp>

// Renames path aside; true when it was renamed or is no longer there.
bool KeepDamagedFile(const std::string& path);

// Saves doc over path; when damaged is set the old file is put aside first
// and damaged is cleared. False when either step failed.
bool ReplaceXmlFile(const pugi::xml_document& doc, const std::string& path, bool& damaged);
