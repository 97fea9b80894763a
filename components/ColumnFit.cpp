#include "components/ColumnFit.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

void FitColumnsToTexts(QTreeWidget* list) {
  QHeaderView* header = list->header();
  // The tree's own measure of its cells, public as the item view's.
  const QAbstractItemView* view = list;
  const int columns = list->columnCount();
  // A stretched last column takes what the others leave: it counts with
  // what its texts need.
  const int stretched = header->stretchLastSection() ? columns - 1 : -1;
  std::vector<int> need(columns), wide(columns);
  int widened = 0;
  for (int c = 0; c < columns; ++c) {
    if (list->isColumnHidden(c)) continue;
    need[c] = std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c));
    wide[c] = c == stretched ? need[c] : std::max(header->sectionSize(c), need[c]);
    widened += wide[c];
  }
  // A list not shown yet has no width of its own to fit.
  const bool narrow = list->isVisible() && widened > list->viewport()->width();
  for (int c = 0; c < columns; ++c) {
    if (list->isColumnHidden(c) || (c == stretched && !narrow)) continue;
    header->resizeSection(c, narrow ? need[c] : wide[c]);
  }
}
