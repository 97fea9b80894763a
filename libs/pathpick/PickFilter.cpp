/*
 * Parses filter text into types, matches file names against a mask and copies out the chosen path.
 */
#include "libs/pathpick/PickFilter.h"

#include <QStringList>
#include <cstring>

namespace pathpick {

std::vector<FileType> ParseFilter(const QString& filter) {
  std::vector<FileType> types;
  const QStringList pieces = filter.split(QLatin1Char('|'));
  // Pieces go in pairs: "a|*.x|" splits into three, and the empty third adds no type.
  for (qsizetype i = 0; i < pieces.size(); i += 2) {
    if (i == pieces.size() - 1 && pieces[i].isEmpty()) break;  // a closing "|"
    types.push_back({pieces[i], i + 1 < pieces.size() ? pieces[i + 1].toUpper() : QString()});
  }
  return types;
}

bool MaskShowsFile(const QString& mask, const QString& fileName) {
  if (mask.toUpper() == QLatin1String("*.*")) return true;
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // A name without a dot shows only under "*.*".
  if (dot < 0) return false;
  return mask.toUpper().contains(fileName.mid(dot).toUpper());
}

bool CopyToResultBuffer(const QByteArray& path, char* buffer) {
  // 259 bytes still fit with the zero; 260 do not.
  if (buffer == nullptr || path.size() >= kResultBufferSize) return false;
  std::memcpy(buffer, path.constData(), static_cast<size_t>(path.size()));
  buffer[path.size()] = '\0';
  return true;
}

}  // namespace pathpick
