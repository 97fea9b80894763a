#pragma once
// Columns of a list that show their texts whole.
class QTreeWidget;

// Widens each column of list to what its title and its texts need, keeping
// the width it had as the least; when the columns then no longer fit the
// viewport of the list as shown, each takes what its texts need and no more, so that the
// last column shows too. The list's own font and style measure the texts.
void FitColumnsToTexts(QTreeWidget* list);
