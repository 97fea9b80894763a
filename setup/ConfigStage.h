#pragma once
// The items of a configuration backup as the program reads them, and the
// imported set put in place at the next start.
//
// An import stages the backup's items in the temporary folder, with the list
// of entries (Stage.ini) written last. At the next start, before anything
// reads them, ApplyStagedConfig checks every staged item again and puts the
// set in place whole or not at all: a journal names every file it is about
// to replace before the first one moves, each file in use is set aside in
// temp/previous/ before its staged one takes its place, and the set-aside
// copies go only once the whole set is in place. A start that finds the
// journal of an apply that was cut short first puts back what it set aside
// (or, when the set was already whole, only clears up), then tries again; a
// copy that cannot be put back stays, with the journal, for the start after.
// A journal that does not read is kept aside and the apply starts afresh.
#include <functional>
#include <string>
#include <vector>

// An item of a backup that does not read as what it is: its name (the list
// entry, or entry/file for a file of a listed folder) and why.
struct TItemFault {
  std::string Name;
  std::string Reason;
};

// Reads the item of the list entry found at path (a file, or the folder of
// a folder entry) as the program reads it: every XML file (those below a
// folder too) and map file as an XML document within the size and depth the
// program reads (a larger one is never read), every INI file by the INI
// reader within the same size, a folder below whose name has an extension
// (where a file is named) as a fault of its own, then the settings file, the
// device file, the users and the roles by their readers. The users and roles
// files read only when the users and roles the set leaves in place (the
// set's files beside path, else those in use) hold a super administrator who
// can log in. Answers what does not read; none for an item that reads whole.
std::vector<TItemFault> CheckConfigItem(const std::string& entry, const std::string& path);

// A list entry names a folder when it has no extension.
bool IsFolderEntry(const std::string& entry);
// A list entry as a path on disk below folder (which ends in "/"; "\" read
// as "/").
std::string PathBelow(const std::string& folder, const std::string& entry);
// Moves a file or folder to a new place (a file already there is replaced),
// making the folders above it. A file moved across file systems is copied
// beside its new place and renamed into it before the old one goes, so its
// new place holds the old file or the whole new one, never a part.
bool MovePath(const std::string& from, const std::string& to);

// How the last ApplyStagedConfig ended.
enum class TStagedOutcome {
  None,     // nothing was staged
  Applied,  // the staged set is in place
  Waiting,  // an item could not be put in place: the files in use are kept
            // and the set waits for the next start
  Refused,  // an item does not read as what it is: the files in use are
            // kept and the set is dropped
  Held,     // files set aside could not all be put back: they stay in
            // temp/previous/ with the journal for the next start
};

// Puts a configuration imported before this start in place (see above), and
// clears what an import cut short left in the temporary folder. Answers the
// number of items not put in place or not put back (their names in failed);
// 0 when nothing was staged or the set is in place. What the operator is to
// be told beside that (a journal that did not read, and what became of it)
// goes to notice.
int ApplyStagedConfig(std::vector<std::string>* failed = nullptr, TStagedOutcome* outcome = nullptr,
                      std::string* notice = nullptr);
// The journal of an apply; while it is there, files set aside wait to go
// back, and no new import is staged.
std::string StagedJournalPath();

// What a step of the staged apply does; tests stand in for a failure, or for
// the end of the program, there.
enum class TApplyStep { Go, Fail, Stop };
// Asked before each step of the apply that changes a file, with the steps
// counted from 0 in each call of ApplyStagedConfig and the path the step
// moves away or deletes (the journal for its writing). Stop ends the call at
// once, leaving everything as it is, as when the program is killed there.
inline std::function<TApplyStep(int step, const std::string& path)> StagedApplyHook;
