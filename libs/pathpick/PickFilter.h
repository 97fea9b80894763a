#pragma once
// The picker's file-type list and the rule by which it shows a file, and
// the copy of a chosen path into the caller's 260-byte buffer.
#include <QByteArray>
#include <QString>
#include <vector>

namespace pathpick {

struct FileType {
  QString description;
  QString mask;  // upper-cased
  friend bool operator==(const FileType&, const FileType&) = default;
};

// "description|mask|..." into its types; a last description without a mask
// counts too, with an empty mask.
std::vector<FileType> ParseFilter(const QString& filter);

// Whether a file of this name shows under a type's mask: every file under
// "*.*", else one whose extension with its dot (".JPG") occurs in the mask.
// Folders always show; the caller does not ask for them.
bool MaskShowsFile(const QString& mask, const QString& fileName);

constexpr int kResultBufferSize = 260;  // MAX_PATH, the terminating zero included

// Copies path and its terminating zero into a kResultBufferSize-byte buffer;
// false, writing nothing, when it would not fit.
bool CopyToResultBuffer(const QByteArray& path, char* buffer);

}  // namespace pathpick
