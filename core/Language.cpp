#include "core/Language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QWidget>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/strutil.h"

std::atomic<int> LanguageIndex{2};

const std::array<std::string, 7> WeekDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string LanguageFileName(int index) {
  switch (index) {
    case 1: return "langcht.ini";
    case 2: return "langeng.ini";
    case 3: return "langita.ini";
    case 4: return "langPolski.ini";
    default: return "langchs.ini";
  }
}

namespace {

// Filled once by the first lookup that finds the language file, from
// whichever thread asks first (the window thread or the alarm thread); a
// missing file leaves it unfilled so that a later lookup tries again.
struct TranslationCache {
  std::mutex fill;
  std::atomic<bool> filled{false};
  std::unordered_map<std::string, std::string> table;  // lower-case key
};

TranslationCache& Cache() {
  static TranslationCache cache;
  return cache;
}

bool FillCache(TranslationCache& cache) {
  std::lock_guard guard(cache.fill);
  if (cache.filled.load(std::memory_order_relaxed)) return true;
  const std::string path = compat::ShippedPath(LanguageFileName(LanguageIndex));
  if (!compat::FileExists(path)) return false;
  compat::TIniFile ini(path);
  for (const auto& [key, value] : ini.ReadSectionValues("string"))
    cache.table.emplace(compat::LowerCase(key), value);  // the first entry of a key wins
  cache.filled.store(true, std::memory_order_release);
  return true;
}

}  // namespace

void ResetTranslationCache() {
  auto& cache = Cache();
  std::lock_guard guard(cache.fill);
  cache.table.clear();
  cache.filled.store(false, std::memory_order_release);
}

std::string Translate(const std::string& text) {
  if (text.empty()) return text;
  auto& cache = Cache();
  if (!cache.filled.load(std::memory_order_acquire) && !FillCache(cache)) return text;
  // A key ends at the first "=", so a text holding one has no entry.
  if (text.find('=') != std::string::npos) return text;
  auto it = cache.table.find(compat::LowerCase(text));
  if (it == cache.table.end() || it->second.empty()) return text;
  return it->second;
}

void LanguageChanging() {}

namespace {

QString Tr(const QString& text) {
  return QString::fromStdString(Translate(text.toStdString()));
}

// Only these exact classes are touched: a class derived from one of them
// keeps its texts unless it is listed itself, as a custom control draws
// its own caption.
bool IsClass(const QObject* o, std::string_view name) {
  return name == o->metaObject()->className();
}

bool IsContainer(const QObject* o) {
  return IsClass(o, "QWidget") || IsClass(o, "QFrame") || IsClass(o, "QGroupBox") ||
         IsClass(o, "QScrollArea") || IsClass(o, "QStackedWidget");
}

void TranslateToolTip(QWidget* w) {
  if (!w->toolTip().isEmpty()) w->setToolTip(Tr(w->toolTip()));
}

void TranslateActions(const QList<QAction*>& actions, bool toolTips) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    a->setText(Tr(a->text()));
    if (toolTips && !a->toolTip().isEmpty()) a->setToolTip(Tr(a->toolTip()));
  }
}

// A tool bar's buttons show its actions, which are translated already.
void TranslateChildren(QWidget* c, bool skipToolButtons = false);

void TranslateChild(QWidget* child) {
  if (IsClass(child, "QPushButton")) {
    auto* b = static_cast<QAbstractButton*>(child);
    b->setText(Tr(b->text()));
    TranslateToolTip(b);
  } else if (IsClass(child, "QComboBox")) {
    auto* box = static_cast<QComboBox*>(child);
    const int selected = box->currentIndex();
    for (int i = 0; i < box->count(); ++i) box->setItemText(i, Tr(box->itemText(i)));
    box->setCurrentIndex(selected);
  } else if (IsClass(child, "QListWidget")) {
    auto* list = static_cast<QListWidget*>(child);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setText(Tr(list->item(i)->text()));
  } else if (IsClass(child, "TImgBtn")) {
    // The picture button draws its caption onto its picture when it is set.
    child->setProperty("Caption", Tr(child->property("Caption").toString()));
    TranslateToolTip(child);
  } else if (IsClass(child, "TQyCalendar")) {
    child->setProperty("TodayCaption", Tr(child->property("TodayCaption").toString()));
  } else if (IsClass(child, "QLabel") || IsClass(child, "TQyLabel")) {
    auto* label = static_cast<QLabel*>(child);
    label->setText(Tr(label->text()));
  } else if (IsClass(child, "QToolBar")) {
    TranslateActions(child->actions(), true);
    TranslateChildren(child, true);
  } else if (IsClass(child, "QTabWidget")) {
    auto* tabs = static_cast<QTabWidget*>(child);
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setTabText(i, Tr(tabs->tabText(i)));
      TranslateChildren(tabs->widget(i));
    }
  } else if (IsClass(child, "QToolButton")) {
    TranslateToolTip(child);  // its caption is a picture or a fixed sign
  } else if (IsClass(child, "QTableWidget")) {
    auto* table = static_cast<QTableWidget*>(child);
    for (int i = 0; i < table->columnCount(); ++i)
      if (auto* h = table->horizontalHeaderItem(i)) h->setText(Tr(h->text()));
  } else if (IsClass(child, "QCheckBox") || IsClass(child, "QRadioButton")) {
    auto* b = static_cast<QAbstractButton*>(child);
    b->setText(Tr(b->text()));
  }
  if (IsClass(child, "QGroupBox")) {
    auto* box = static_cast<QGroupBox*>(child);
    box->setTitle(Tr(box->title()));
  }
  if (IsContainer(child)) TranslateChildren(child);
}

void TranslateChildren(QWidget* c, bool skipToolButtons) {
  for (QObject* o : c->children()) {
    if (!o->isWidgetType() || IsClass(o, "QMenu")) continue;
    if (skipToolButtons && IsClass(o, "QToolButton")) continue;
    TranslateChild(static_cast<QWidget*>(o));
  }
}

}  // namespace

void TranslateControl(QWidget* control) {
  if (!control) return;
  const int language = LanguageIndex;
  if (control->isWindow()) {
    control->setWindowTitle(Tr(control->windowTitle()));
    if (language == 2) {
      QFont font = control->font();
      font.setPointSize(9);
      control->setFont(font);
    }
  } else if (IsClass(control, "QGroupBox") && language != 2) {
    auto* box = static_cast<QGroupBox*>(control);
    box->setTitle(Tr(box->title()));
  }
  TranslateChildren(control);
  // Popup menus of the form: their first-level items only.
  for (QObject* o : control->children())
    if (IsClass(o, "QMenu")) TranslateActions(static_cast<QMenu*>(o)->actions(), false);
}

std::string FillIn(const std::string& pattern, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      if (next < values.size()) out += values[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}
