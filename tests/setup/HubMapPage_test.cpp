// The setup hub's e-map page: its link stays hidden, and its command makes
// the map editor once, in front of the other pages.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>

#include "core/UserRole.h"
#include "emap/unMapCore.h"
#include "emap/unMapEditor.h"
#include "setup/unAllSetup.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

TEST(HubMapPage, TheHiddenMapLinksCommandShowsTheEditorOnce) {
  testsupport::WidgetApp();
  ScratchFolder scratch;
  TRole role(16);
  role.LEVEL = 1;
  TUser user;
  user.Role = &role;
  TfrmAllSetup hub;
  hub.User = &user;
  hub.resize(900, 600);
  hub.FormCreate();
  hub.show();
  EXPECT_TRUE(hub.lvItems->item(5)->isHidden());
  hub.LinkAction(5)->trigger();
  auto* editor = qobject_cast<TfrmMapEditor*>(hub.FrontPage());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), QString("EMap Editor"));
  EXPECT_TRUE(editor->actEditorMode->isVisible()) << "a super administrator edits maps";
  hub.LinkAction(5)->trigger();
  EXPECT_EQ(hub.FrontPage(), editor);
  FreeMapData();
}
