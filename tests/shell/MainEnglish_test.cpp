// The program in English, as an operator walks it: the main window, each
// setup page, the status and log pages and the players show no Chinese in
// any text they show (captions, titles, hints, menu items, list and tree
// items, placeholders); and the window tool bar over a window of the four-
// and six-window splits shows every label whole. Pictures of both are left
// in the build folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/Language.h"
#include "live/PreviewFrame.h"
#include "live/PreviewToolbar.h"
#include "core/TimedForm.h"
#include "emap/unMapEditor.h"
#include "setup/unAllSetup.h"
#include "setup/unDeviceSetup.h"
#include "setup/unUserCameraRight.h"
#include "shell/Main.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

void Shoot(QWidget* w, const QString& name) { testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, *w, name); }

bool HasHan(const QString& text) {
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  return han.match(text).hasMatch();
}

// Every text of the visible widgets under root that holds a Han character,
// as "where: text".
class HanTexts {
 public:
  void Walk(QWidget* root, const QString& where) {
    if (!root->isVisible()) return;
    Widget(root, where);
    for (QWidget* w : root->findChildren<QWidget*>())
      if (w->isVisible()) Widget(w, where);
    // Popup menus show only when asked; their items count all the same.
    for (QMenu* m : root->findChildren<QMenu*>()) Menu(m, where);
    // So do the pages of tabs that are not in front.
    for (QTabWidget* tabs : root->findChildren<QTabWidget*>()) {
      if (!tabs->isVisible() || walkedTabs_.count(tabs)) continue;
      walkedTabs_.insert(tabs);
      const int front = tabs->currentIndex();
      for (int i = 0; i < tabs->count(); ++i) {
        if (i == front) continue;
        tabs->setCurrentIndex(i);
        Walk(tabs->widget(i), where + " tab " + tabs->tabText(i));
      }
      tabs->setCurrentIndex(front);
    }
  }
  std::set<std::string> Found;

 private:
  std::set<QTabWidget*> walkedTabs_;
  void Check(const QString& text, const QString& where, const QObject* o) {
    if (!HasHan(text)) return;
    const QString name = o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
    Found.insert((where + " " + name + ": " + text).toStdString());
  }
  void Menu(QMenu* m, const QString& where) {
    Check(m->title(), where, m);
    for (QAction* a : m->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      Check(a->text(), where, m);
      if (a->menu() && a->menu() != m) Menu(a->menu(), where);
    }
  }
  void Tree(QTreeWidgetItem* item, const QString& where, const QObject* o) {
    for (int c = 0; c < item->columnCount(); ++c) {
      Check(item->text(c), where, o);
      Check(item->toolTip(c), where, o);
    }
    for (int i = 0; i < item->childCount(); ++i) Tree(item->child(i), where, o);
  }
  void Widget(QWidget* w, const QString& where) {
    if (w->isWindow()) Check(w->windowTitle(), where, w);
    Check(w->toolTip(), where, w);
    Check(w->property("Caption").toString(), where, w);
    if (auto* l = qobject_cast<QLabel*>(w)) Check(l->text(), where, w);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) Check(b->text(), where, w);
    if (auto* e = qobject_cast<QLineEdit*>(w)) Check(e->placeholderText(), where, w);
    if (auto* g = qobject_cast<QGroupBox*>(w)) Check(g->title(), where, w);
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) Check(c->itemText(i), where, w);
    if (auto* l = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < l->count(); ++i) Check(l->item(i)->text(), where, w);
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
      if (!t->isHeaderHidden()) Tree(t->headerItem(), where, w);
      for (int i = 0; i < t->topLevelItemCount(); ++i) Tree(t->topLevelItem(i), where, w);
    }
    if (auto* t = qobject_cast<QTableWidget*>(w)) {
      for (int c = 0; c < t->columnCount(); ++c)
        if (auto* h = t->horizontalHeaderItem(c)) Check(h->text(), where, w);
      for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c)
          if (auto* i = t->item(r, c)) Check(i->text(), where, w);
    }
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) Check(t->tabText(i), where, w);
    for (QAction* a : w->actions())
      if (a->isVisible() && !a->isSeparator()) {
        Check(a->text(), where, w);
        Check(a->toolTip(), where, w);
      }
  }
};

class MainEnglish : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    testsupport::AnswerMainWindowBoxes();
    // The shipped English texts, beside the program.
    const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::copy_file(bin / "langeng.ini", scratch.Path + "langeng.ini");
    LanguageIndex = 2;
    ResetTranslationCache();
    // A recorder and a P2P camera in the tree, so that both device menus
    // have their items.
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    TNetDVR* dvr = layer->AddDevice();
    dvr->DeviceName = "Hall";
    dvr->Host = "127.0.0.2";
    dvr->Port = 9;
    dvr->ChannelCount = 2;
    TNetDVR* p2p = layer->AddDevice();
    p2p->DeviceName = "Door";
    p2p->Host = "VSTM0000000000000001";
    p2p->Port = 0;
    p2p->ChannelCount = 1;
    p2p->DVRType = P2PTypeCode;
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
  }
  void TearDown() override {
    window.reset();
    ResetTranslationCache();
  }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
};

TEST_F(MainEnglish, NoChineseInAnyTextTheWindowsShow) {
  HanTexts han;
  window->TreeView->expandAll();
  window->PreviewFrame->ShowToolBar(true, window->PreviewFrame->CurrChannel());
  han.Walk(window.get(), "live page");
  // A modal dialog opened meanwhile (the players) is walked as it shows.
  TfrmMain::ExecModal = [&](QDialog& d) {
    d.show();
    han.Walk(&d, QString::fromLatin1(d.metaObject()->className()));
    d.hide();
    return int(QDialog::Rejected);
  };
  window->actPicture->trigger();
  window->TreeView->setCurrentItem(window->NodeOfDevice("VSTM0000000000000001", 0));
  window->mniSDPlayer->trigger();

  QTest::mouseClick(window->imgbtnSetup, Qt::LeftButton);
  TfrmAllSetup* hub = window->frmAllSetup;
  ASSERT_NE(hub, nullptr);
  QStringList pages;
  for (int link = 0; link < TfrmAllSetup::LinkCount; ++link) {
    QListWidgetItem* item = hub->lvItems->item(link);
    if (item == nullptr || item->isHidden()) continue;
    QTest::mouseClick(hub->lvItems->viewport(), Qt::LeftButton, {}, hub->lvItems->visualItemRect(item).center());
    han.Walk(window.get(), "setup page " + item->text());
    pages << item->text();
  }
  EXPECT_EQ(pages.join(", ").toStdString(), "Param Setup, User Manager, Record Manager, Alarm Manager");
  // The device page opens from the tree's menu.
  window->TreeView->setCurrentItem(window->TreeView->topLevelItem(0));
  window->pmP2PTree->popup(window->TreeView->mapToGlobal(QPoint(10, 10)));
  window->mniDeviceManager->trigger();
  window->pmP2PTree->close();
  ASSERT_NE(hub->DeviceSetup, nullptr);
  han.Walk(window.get(), "setup page Device Manager");
  // The e-map viewer opens on an alarm whose rule shows the map.
  TNetDVR* hall = window->DeviceMgr->FindDevice("127.0.0.2", 9);
  ASSERT_NE(hall, nullptr);
  window->OpenEMap(reinterpret_cast<WPARAM>(hall), 0);
  ASSERT_FALSE(window->MapViewer.isNull());
  han.Walk(window->MapViewer, "e-map viewer");
  window->MapViewer->hide();
  // The dialogs of the pages that need more than a click to open: the
  // camera rights of a role, and the box every timed prompt shows in.
  {
    TfrmUserCameraRight rights(window.get());
    rights.show();
    han.Walk(&rights, "camera rights");
    TfrmTimedForm box(window.get());
    box.show();
    han.Walk(&box, "timed box");
  }
  QTest::mouseClick(window->imgbtnRecord, Qt::LeftButton);
  han.Walk(window.get(), "record page");
  QTest::mouseClick(window->btnTools, Qt::LeftButton);
  window->actLogManager->trigger();
  window->pmOper->hide();
  han.Walk(window.get(), "log page");
  QTest::mouseClick(window->imgbtnPlayer, Qt::LeftButton);
  ASSERT_EQ(window->CurrentPage, 2);
  han.Walk(window.get(), "player page");
  Shoot(window.get(), "english_player");

  std::string all;
  for (const std::string& f : han.Found) all += "\n  " + f;
  EXPECT_TRUE(han.Found.empty()) << han.Found.size() << " texts in Chinese:" << all;
}

// Over each window of the four- and six-window splits, the tool bar lies
// inside the window and each of its tools has room for its glyph or its
// whole label.
TEST_F(MainEnglish, TheWindowToolBarShowsEveryLabelWholeInTheSmallSplits) {
  TPreviewFrame* grid = window->PreviewFrame;
  for (int split : {4, 6}) {
    grid->SetSplitter(split);
    QApplication::processEvents();
    for (int position = 0; position < split; ++position) {
      SCOPED_TRACE("split " + std::to_string(split) + " window " + std::to_string(position));
      TChannel* w = grid->GetChannel(position);
      grid->ShowToolBar(true, w);
      TfrmPreviewTB* bar = grid->ToolBar;
      ASSERT_TRUE(bar->isVisible());
      EXPECT_TRUE(w->geometry().contains(bar->geometry())) << "the bar reaches past its window";
      for (QToolButton* b : bar->findChildren<QToolButton*>()) {
        if (b->isHidden()) continue;
        // A tool that shows the skin's glyph needs room for the glyph, one
        // that shows its label room for the whole label.
        const bool glyph = b->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull();
        const int need = glyph ? b->iconSize().width() : b->fontMetrics().horizontalAdvance(b->text());
        EXPECT_GE(b->width(), need) << b->text().toStdString();
        EXPECT_TRUE(bar->rect().contains(QRect(b->mapTo(bar, QPoint(0, 0)), b->size())))
            << b->text().toStdString();
      }
      if (position == 0 || position == split - 1)
        Shoot(window.get(), QStringLiteral("english_toolbar_split%1_window%2").arg(split).arg(position));
    }
  }
}

}  // namespace
