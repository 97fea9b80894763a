/*
 * Puts one shared style sheet on a set of popup menus or takes it off again, and a menu added
 * later gets the current state at once.
 */
#include "emap/mSkin.h"

#include <QMenu>

namespace {
const char* kMenuStyle =
    "QMenu { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #dbe6f4, stop:0.12 #f6f8fb, stop:1 #ffffff);"
    " border: 1px solid #8a9bb3; }"
    "QMenu::item { padding: 4px 24px 4px 28px; }"
    "QMenu::item:selected { background: #c1d2ee; border: 1px solid #316ac5; color: black; }"
    "QMenu::separator { height: 1px; background: #c5c5c5; margin: 3px 4px 3px 28px; }";
}

void TSkinMenu::SetActive(bool active) {
  active_ = active;
  // A menu deleted elsewhere leaves a null QPointer, which is skipped.
  for (auto& m : menus_)
    if (m) Apply(m);
}

void TSkinMenu::AddItem(QMenu* menu) {
  if (!menu) return;
  menus_.emplace_back(menu);
  Apply(menu);
}

void TSkinMenu::Apply(QMenu* menu) const { menu->setStyleSheet(active_ ? QString::fromLatin1(kMenuStyle) : QString()); }
