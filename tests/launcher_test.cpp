// The launcher shell's start-up, its hidden main window with the deferred
// quit, and its menu bar. Whatever ends the process or fills a slot that
// lives for the whole process runs in a death test's child of its own.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "launcher/App.h"
#include "launcher/MainWin.h"
#include "launcher/MenuBar1.h"
#include "launcher/Startup.h"
#include "platform/Runtime.h"
#include "support/PlatformTesting.h"
#include "support/Wait.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// The threadsafe style re-runs the test binary up to this test in the child instead of forking the
// running process, so each child starts with its own slots and none of the parent's threads.
class LauncherDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Inside a death test's child: counts the failed checks, telling each on stderr.
struct ChildChecks {
  // The child exits with a count or a code built from it, so the parent's ExitedWithCode(0) fails
  // when any check failed, and the stderr line names which.
  int failed = 0;
  void operator()(bool ok, const char* what) {
    if (ok) return;
    ++failed;
    std::fprintf(stderr, "check failed: %s\n", what);
  }
};

// Runs the handler through Dispatch after the delay on Qt's event loop; even a delay of 0 waits
// until the loop runs.
void later(std::function<void()> handler, int milliseconds) {
  QTimer::singleShot(milliseconds, qApp, [handler = std::move(handler)] { Dispatch(handler); });
}

TEST(Launcher, TheMainWindowAccessorAlwaysGivesTheSameHiddenWindow) {
  Ref<MainWin> win = the::MainWin();
  EXPECT_EQ(the::MainWin(), win);
  // The accessor's window is the one registered under the implicit name "MainWin.MainWin".
  EXPECT_EQ(GetImplicitWindow("MainWin.MainWin"), Ref<Window>(win));
  EXPECT_FALSE(win->IsVisible());
  EXPECT_EQ(win->Title(), "Quorvane 2");
  ASSERT_EQ(win->Controls().size(), 1u);
  Ref<Timer> timer = win->Timer1();
  EXPECT_EQ(timer->Mode(), 0);
  EXPECT_EQ(timer->Period(), 100);
  EXPECT_EQ(the::MainWin()->Timer1(), timer) << "no second window, no second timer";
}

// Exiting with 5 shows the run ended by Quit(5), not by the window: 400 ms is four of Timer1's 100
// ms periods.
TEST_F(LauncherDeathTest, TheMainWindowNeverEndsTheProgramByItself) {
  EXPECT_EXIT(
      {
        the::MainWin();
        // Ends the run with a status of its own, long after Timer1's period.
        later([] { Quit(5); }, 400);
        RuntimeRun();
        std::exit(RuntimeExit());
      },
      ::testing::ExitedWithCode(5), "");
}

TEST_F(LauncherDeathTest, DoQuitEndsTheRunOnceWithStatusZeroAbout100MillisecondsLater) {
  struct Case {
    const char* what;
    std::vector<int> callsAt;  // milliseconds after the first call
  };
  const std::vector<Case> cases = {
      {"one call", {0}},
      {"two calls at once", {0, 0}},
      {"a second call while armed", {0, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          int fired = 0;
          the::MainWin()->Timer1()->Action.Bind([&fired](Timer&) { ++fired; });
          QElapsedTimer clock;
          bool handlerFinished = false;
          later(
              [&] {
                // The clock starts with the first doQuit, so the elapsed time measures the delay
                // from that call.
                clock.start();
                // Set only after doQuit returns, which shows doQuit does not end the run from
                // inside the caller's handler.
                the::MainWin()->doQuit();
                handlerFinished = true;
              },
              0);
          for (size_t i = 1; i < c.callsAt.size(); ++i) {
            // Later calls at their offsets; at 40 ms a call arrives while the first is still
            // within its 100 ms wait, and must not make Timer1 fire again.
            later([] { the::MainWin()->doQuit(); }, c.callsAt[i]);
          }
          RuntimeRun();
          const qint64 ms = clock.elapsed();
          // A second firing would come within this time.
          LetTimePass(300ms);
          std::fprintf(stderr, "ended after %lld ms, Timer1 fired %d time(s)\n", ms, fired);
          ChildChecks check;
          check(handlerFinished, "the handler that called doQuit ran to its end");
          check(ms >= 80 && ms <= 500, "the run ended about 100 ms after doQuit");
          check(fired == 1, "Timer1 fired once");
          std::exit(check.failed ? 60 + check.failed : RuntimeExit());
        },
        ::testing::ExitedWithCode(0), "Timer1 fired 1 time");
  }
}

struct MenuEntry {
  const char* menu;  // the bar's child that holds it; null for a menu title
  const char* name;
  bool quitItem;
  const char* value;
  // An empty string is a shortcut set to nothing; nullopt marks the separators, whose shortcut is
  // never assigned.
  std::optional<std::string> shortcut;  // nullopt: never assigned
};

// In menu order: each title is followed by its own entries, giving File one entry and Edit eight,
// eleven items in all.
const std::vector<MenuEntry> kMenuBar = {
    {nullptr, "FileMenu", false, "&File", ""},
    {"FileMenu", "FileQuit", true, "&Quit", "Cmd+Q"},
    {nullptr, "EditMenu", false, "&Edit", ""},
    {"EditMenu", "EditUndo", false, "&Undo", "Cmd+Z"},
    {"EditMenu", "UntitledMenu1", false, "-", std::nullopt},
    {"EditMenu", "EditCut", false, "Cu&t", "Cmd+X"},
    {"EditMenu", "EditCopy", false, "&Copy", "Cmd+C"},
    {"EditMenu", "EditPaste", false, "&Paste", "Cmd+V"},
    {"EditMenu", "EditClear", false, "&Delete", ""},
    {"EditMenu", "UntitledMenu0", false, "-", std::nullopt},
    {"EditMenu", "EditSelectAll", false, "Select &All", "Cmd+A"},
};

TEST(Launcher, TheMenuBarHoldsFileAndEditWithTheirEntriesInOrder) {
  Ref<MenuBar1> bar = the::MenuBar1();
  ASSERT_EQ(bar->Count(), 2);
  EXPECT_EQ(bar->Child("FileMenu"), bar->Item(0));
  EXPECT_EQ(bar->Child("EditMenu"), bar->Item(1));
  // One running index per menu: 0 for File, 1 for Edit, chosen by which bar item the entry's menu
  // is.
  std::vector<int64> nextIndex(2, 0);
  int64 titles = 0;
  for (const MenuEntry& e : kMenuBar) {
    SCOPED_TRACE(e.name);
    Ref<MenuItem> item;
    if (e.menu) {
      Ref<MenuItem> menu = bar->Child(e.menu);
      ASSERT_FALSE(menu.IsNil());
      item = menu->Item(nextIndex[menu == bar->Item(0) ? 0 : 1]++);
    } else {
      // Titles have no parent menu, so they take the bar's items in order.
      item = bar->Item(titles++);
    }
    EXPECT_EQ(item->Name(), e.name);
    EXPECT_EQ(item->Value(), e.value);
    EXPECT_EQ(item->Shortcut(), e.shortcut);
    EXPECT_TRUE(item->AutoEnabled());
    EXPECT_TRUE(item->Visible());
    // The cast yields nil unless the item is a QuitMenuItem; only FileQuit is one.
    EXPECT_EQ(!Cast<QuitMenuItem>(item).IsNil(), e.quitItem);
  }
  // Comparing each menu's count with the indexes the table reached shows no item beyond the table.
  EXPECT_EQ(bar->Item(0)->Count(), nextIndex[0]);
  EXPECT_EQ(bar->Item(1)->Count(), nextIndex[1]);

  EXPECT_EQ(the::MenuBar1(), bar);
  EXPECT_EQ(bar->Count(), 2) << "a second call builds nothing more";
  EXPECT_EQ(bar->Child("EditMenu")->Count(), 8);
}

// Each failing position runs in a child, since the slot the bar fills lasts for the whole process.
TEST_F(LauncherDeathTest, AFailedMenuBarIsDroppedAndTheNextCallBuildsACompleteOne) {
  // Which item's construction fails: the first title, the Quit item, the
  // Edit title, a separator and the last entry.
  for (int failing : {1, 2, 3, 5, 11}) {
    SCOPED_TRACE(failing);
    EXPECT_EXIT(
        {
          platform::testing::FailMenuItemConstructionAfter(failing);
          ChildChecks check;
          bool threw = false;
          try {
            // The first build fails at the chosen item and must pass its RuntimeException on
            // rather than keep a partial bar.
            the::MenuBar1();
          } catch (const RuntimeException&) {
            threw = true;
          }
          check(threw, "the failing build passes its exception on");
          Ref<MenuBar1> bar = the::MenuBar1();
          check(bar->Count() == 2, "two menus");
          check(bar->Child("FileMenu")->Count() == 1, "File holds one entry");
          check(bar->Child("EditMenu")->Count() == 8, "Edit holds eight entries");
          check(the::MenuBar1() == bar, "the new bar stays in the slot");
          std::exit(check.failed);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Start-up is checked in a child, as it registers the application object for the rest of the
// process.
TEST_F(LauncherDeathTest, AfterStartUpTheApplicationObjectHoldsItsVersionDataAndMenuBar) {
  EXPECT_EXIT(
      {
        EarlyStartup();
        ChildChecks check;
        Ref<App> app = the::App();
        check(!app.IsNil(), "the application object is registered");
        check(the::App() == app, "the accessor gives the same object");
        check(app->MajorVersion() == 1 && app->MinorVersion() == 0 && app->BugVersion() == 0,
              "major, minor and bug version 1.0.0");
        check(app->NonReleaseVersion() == 0 && app->StageCode() == 3, "non-release 0, stage 3");
        check(app->ShortVersion() == "1.0", "short version");
        check(app->LongVersion().empty() && app->PackageInfo().empty(),
              "no long version, no package info");
        check(app->MenuBar() == Ref<MenuBar>(the::MenuBar1()),
              "the installed menu bar is MenuBar1");
        check(Application::SupportsHiDPI(), "high-resolution displays declared");
        check(app->currentVersion == 0 && app->newVersion == 0 && !app->isRunningAsAdmin,
              "versions 0, not admin");
        check(app->dataPath.empty() && app->versionCheckHTTP.IsNil(),
              "no URL, no socket before Open");
        check(GetImplicitWindow("MainWin.MainWin").IsNil(), "the default window comes later");
        std::exit(check.failed);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LauncherDeathTest, AnExceptionWhileTheMenuBarIsBuiltStopsTheStartUp) {
  // 1 fails the File title, 7 fails EditCopy, the seventh item in table order.
  for (int failing : {1, 7}) {
    SCOPED_TRACE(failing);
    // Exit code 1 with the printed exception is expected; the 33 of the queued Quit would show the
    // start-up went on into the event loop, and 40 plus a count reports failed checks.
    EXPECT_EXIT(
        {
          platform::testing::FailMenuItemConstructionAfter(failing);
          // Should the start-up go on into the event loop, this ends it.
          later([] { Quit(33); }, 2000);
          Main();
          ChildChecks check;
          // An Open event or a default window would have come by then.
          check(DeliverQueued(), "the event loop delivered what it held");
          check(GetAppObject().IsNil(), "the application object was not registered");
          check(GetImplicitWindow("MainWin.MainWin").IsNil(), "no default window");
          std::exit(check.failed ? 40 + check.failed : RuntimeExit());
        },
        ::testing::ExitedWithCode(1),
        "Unhandled exception: RuntimeException: the menu item could not be created");
  }
}

}  // namespace
