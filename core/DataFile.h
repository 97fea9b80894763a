#pragma once
// Rules shared by the XML data files of users, roles and the device tree.
#include <string>

#include <pugixml.hpp>

// A data file that failed to read may still hold what the user cannot type
// again (accounts, devices, the role IDs users refer to): before the program
// writes over it, it is kept aside beside it (compat::KeepDamagedFile, as
// "<name>.<yyyymmddhhnnss>.bad"). A file stays until its replacement is in
// place, so a write that fails (a full disk) leaves it as it was; a folder in
// its place is moved aside.
// Saves doc over path; when damaged is set a copy of the old file is kept
// aside first (its path in keptAs) and damaged is cleared. False when either
// step failed, with why (when given) saying which (see compat::SaveXmlFile).
bool ReplaceXmlFile(const pugi::xml_document& doc, const std::string& path, bool& damaged,
                    std::string* keptAs = nullptr, std::string* why = nullptr);

// What the operator is told of a data file read after the start (where it
// was asked for) that is there but does not read (fault): what came of it
// (outcome, translated), and that it is kept aside when a new one is saved.
std::string UnreadableFileNotice(const std::string& path, const std::string& fault, const std::string& outcome);
// What the operator is told when a new file is saved over one that did not
// read: where the old one is kept (keptAs).
std::string KeptAsideNotice(const std::string& path, const std::string& keptAs);

// Passwords in the files: DES under the installation's key, as lower-case
// hexadecimal of the GB18030 bytes (GBK for every character GBK has). A stored value of 15 characters or fewer is
// clear text an older file kept; one that does not decipher is taken as
// written. StorePassword raises EDesError for a text ending in a zero byte.
std::string ReadStoredPassword(const std::string& stored, const std::string& key);
std::string StorePassword(const std::string& password, const std::string& key);

// A new document: the comment asking not to edit the file, then the root
// element "Root", which is answered.
pugi::xml_node NewDataDocument(pugi::xml_document& doc, const char* comment);
// Appends an attribute; the writers keep the order in which they add them.
void AppendAttr(pugi::xml_node node, const char* name, const std::string& value);
void AppendAttr(pugi::xml_node node, const char* name, long long value);

// Objects named by an ID are elements "_" + ID; the ID read back is the
// element name without its first character, at most 32 characters.
std::string IdOfElement(const pugi::xml_node& node);
pugi::xml_node AddObjectElement(pugi::xml_node parent, const std::string& id);
