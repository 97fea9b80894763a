#pragma once
// Plain-text logs, one file a day ("YYYY-MM-DD.txt", GB18030, CR LF) in a folder,
// day files older than KeepDays deleted when a log object is made. Several
// objects (and processes) may write one folder: each line goes out in one
// append, and the opening block of a new day file is written under a file
// lock, so lines are never lost, split or doubled.
#include <string>

class TTextLogFile {
 public:
  // Creates folder when missing (its parent must exist), then DeleteOld.
  explicit TTextLogFile(const std::string& folder);

  // Deletes every "*.txt" of the folder whose name before ".txt" sorts before
  // the date KeepDays days ago.
  void DeleteOld();
  // Appends text (UTF-8; written as GB18030) to today's file, after "HH:MM:SS  "
  // when withTime. An entry that cannot be written is dropped.
  void Write(const std::string& text, bool withTime);

  // The day file of t.
  std::string DayFileName(double t) const;
  const std::string& Folder() const { return Folder_; }

  int KeepDays = 30;

 private:
  std::string Folder_;  // ends with "/"
};
