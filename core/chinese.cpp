/*
 * Shows Simplified Chinese captions in Traditional characters when the locale or
 * SetTraditionalMode asks for it. The mode is settled on first use and kept in an atomic flag;
 * ConvertText and ConvertQText consult it and pass the text to GbkToBig5, which counts the call
 * and uses one shared OpenCC converter. The menu and control walkers go through ConvertQText and
 * overwrite captions in place. They keep no copy of the old text, so switching the mode off later
 * does not bring it back.
 */
#include "core/chinese.h"

#include <opencc.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::once_flag modeOnce;
std::atomic<bool> traditional{false};
std::atomic<unsigned long> conversions{0};

void DecideMode() {
  std::call_once(modeOnce, [] { traditional = SystemDefaultLangID() == 1028; });
}

std::string LocaleName() {
  // The first variable that is set and not empty wins: LC_ALL=zh_TW.UTF-8 overrides
  // LANG=en_US.UTF-8.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

class Converter {
 public:
  // opencc_open reports failure as the handle -1, not null, hence the comparisons with -1 below.
  Converter() : od_(opencc_open(OPENCC_DEFAULT_CONFIG_SIMP_TO_TRAD)) {}
  ~Converter() {
    if (od_ != reinterpret_cast<opencc_t>(-1)) opencc_close(od_);
  }
  std::string Convert(const std::string& text) {
    if (text.empty() || od_ == reinterpret_cast<opencc_t>(-1)) return text;
    // One handle serves every caller, so conversions take turns.
    std::lock_guard<std::mutex> lk(lock_);
    char* out = opencc_convert_utf8(od_, text.data(), text.size());
    if (!out) return text;
    std::string result(out);
    opencc_convert_utf8_free(out);
    return result;
  }

 private:
  opencc_t od_;
  std::mutex lock_;
};

Converter& TheConverter() {
  static Converter converter;
  return converter;
}

void ConvertWidgetText(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(ConvertQText(b->text()));
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(ConvertQText(e->text()));
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(ConvertQText(l->text()));
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    for (int i = 0; i < c->count(); ++i) c->setItemText(i, ConvertQText(c->itemText(i)));
  }
}

}  // namespace

int SystemDefaultLangID() {
  const std::string locale = LocaleName();
  // These prefixes must be tested before the plain "zh", which matches them too. zh_TW.UTF-8 gives
  // 1028, zh_CN.UTF-8 gives 2052 and en_US.UTF-8 gives 1033.
  if (locale.rfind("zh_TW", 0) == 0 || locale.rfind("zh_HK", 0) == 0) return 1028;
  if (locale.rfind("zh", 0) == 0) return 2052;
  return 1033;
}

bool TraditionalMode() {
  DecideMode();
  return traditional;
}

void SetTraditionalMode(bool on) {
  // Uses up the one-time decision first; otherwise the first later read would replace the value
  // set here with the locale's.
  DecideMode();
  traditional = on;
}

std::string GbkToBig5(const std::string& text) {
  ++conversions;
  return TheConverter().Convert(text);
}

unsigned long ConversionsSoFar() { return conversions; }

std::string ConvertText(const std::string& text) { return TraditionalMode() ? GbkToBig5(text) : text; }

QString ConvertQText(const QString& text) {
  if (!TraditionalMode()) return text;
  return QString::fromStdString(GbkToBig5(text.toStdString()));
}

void ConvertMenuItems(QMenu* menu) {
  if (!menu) return;
  for (QAction* action : menu->actions()) {
    action->setText(ConvertQText(action->text()));
    if (QMenu* sub = action->menu()) ConvertMenuItems(sub);
  }
}

void ConvertPopupMenu(QMenu* menu) { ConvertMenuItems(menu); }

void ConvertControls(QWidget* control) {
  if (!control || !TraditionalMode()) return;
  if (control->isWindow()) control->setWindowTitle(ConvertQText(control->windowTitle()));
  for (QObject* child : control->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w) continue;
    // These controls are finished once their own text is set. Their children are not walked.
    if (qobject_cast<QPushButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QLabel*>(w)) {
      ConvertWidgetText(w);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      for (int i = 0; i < list->count(); ++i) list->item(i)->setText(ConvertQText(list->item(i)->text()));
    } else if (auto* bar = qobject_cast<QToolBar*>(w)) {
      for (QAction* a : bar->actions()) {
        a->setText(ConvertQText(a->text()));
        a->setToolTip(ConvertQText(a->toolTip()));
      }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setTabText(i, ConvertQText(tabs->tabText(i)));
        // Pages are reached through widget(i), because the tab widget's own children are not
        // walked.
        ConvertControls(tabs->widget(i));
      }
    } else if (qobject_cast<QGroupBox*>(w)) {
      auto* box = static_cast<QGroupBox*>(w);
      box->setTitle(ConvertQText(box->title()));
      ConvertControls(w);
    } else if (w->metaObject() == &QFrame::staticMetaObject || w->metaObject() == &QWidget::staticMetaObject) {
      ConvertControls(w);  // a plain panel
    }
  }
}
