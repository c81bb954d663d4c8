// The runtime: the platform it picks, the event loop, Quit and its exit
// status, the Open event, the exception hook and the report of unhandled
// exceptions that Dispatch routes every escaping exception to, and the claim
// of the single instance.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Runtime.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "support/Wait.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

class RuntimeDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs a handler from the event loop, as the engine's events do.
void later(std::function<void()> handler, int milliseconds = 0) {
  QTimer::singleShot(milliseconds, qApp, [handler = std::move(handler)] { Dispatch(handler); });
}

TEST_F(RuntimeDeathTest, TheReportNamesTheClassTheErrorNumberAndTheMessageThenEndsWithStatusOne) {
  struct Case {
    const char* what;
    std::function<void()> thrower;
    const char* report;  // a regular expression for stderr
  };
  const std::vector<Case> cases = {
      {"runtime", [] { throw RuntimeException("plain failure"); },
       "Unhandled exception: RuntimeException: plain failure"},
      {"error number", [] { throw IOException(13, "permission denied"); },
       "Unhandled exception: IOException \\(ErrorNumber 13\\): permission denied"},
      {"nil", [] { throw NilObjectException(); }, "Unhandled exception: NilObjectException: "},
      {"standard", [] { throw std::out_of_range("index 9"); },
       "Unhandled exception: std::out_of_range: index 9"},
      {"foreign", [] { throw 42; }, "Unhandled exception: an exception of unknown class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          bool after = false;
          Dispatch(c.thrower);
          after = true;  // Dispatch returned instead of letting the exception through
          std::exit(after ? RuntimeExit() : 99);
        },
        ::testing::ExitedWithCode(1), c.report);
  }
}

TEST_F(RuntimeDeathTest, AnExceptionInAnEventEndsTheLoopWithStatusOne) {
  EXPECT_EXIT(
      {
        bool laterHandlerRan = false;
        later([] { throw IOException(2, "no such file"); });
        // Far enough behind that the loop has ended before it is due.
        later([&] { laterHandlerRan = true; }, 2000);
        RuntimeRun();
        std::exit(laterHandlerRan ? 98 : RuntimeExit());
      },
      ::testing::ExitedWithCode(1), "IOException \\(ErrorNumber 2\\): no such file");
}

TEST_F(RuntimeDeathTest, QuitEndsTheLoopAndTheExitStepGivesItsCode) {
  for (int code : {0, 3, 42}) {
    SCOPED_TRACE(code);
    EXPECT_EXIT(
        {
          later([code] { Quit(code); }, 20);
          RuntimeRun();
          std::exit(RuntimeExit());
        },
        ::testing::ExitedWithCode(code), "");
  }
}

TEST_F(RuntimeDeathTest, QuitInsideANestedLoopEndsItAndTheOuterLoop) {
  // A modal dialog runs a loop of its own inside the handler that opened it.
  EXPECT_EXIT(
      {
        bool nestedReturned = false;
        later([&] {
          QEventLoop modal;
          later([] { Quit(7); }, 20);
          modal.exec();
          nestedReturned = true;
        });
        // Would end the run with another status if the first Quit did not.
        later([] { Quit(9); }, 3000);
        RuntimeRun();
        std::exit(nestedReturned ? RuntimeExit() : 97);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(Runtime, QuitBeforeTheLoopMakesRunReturnAtOnce) {
  QElapsedTimer clock;
  clock.start();
  // A safety net so that a failure does not hang the test.
  QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(); });
  Quit(0);
  RuntimeRun();
  EXPECT_LT(clock.elapsed(), 1000);
}

class CountingApp : public Application {
 public:
  void Event_Open() override { ++opens; }
  int opens = 0;
};

std::vector<std::string> gStartupLog;

TEST(Runtime, FrameworkInitializationRunsLateStartupThenRaisesOpenOnceFromTheLoop) {
  auto app = New<CountingApp>();
  RuntimeRegisterAppObject(app);
  EXPECT_EQ(GetAppObject(), Ref<Application>(app));
  gStartupLog.clear();

  RunFrameworkInitialization([] { gStartupLog.push_back("late start-up"); });
  EXPECT_EQ(gStartupLog, std::vector<std::string>{"late start-up"});
  EXPECT_EQ(app->opens, 0) << "Open comes from the event loop, not from inside the initialisation";

  later([] { Quit(0); }, 200);
  RuntimeRun();
  EXPECT_EQ(app->opens, 1);
  ASSERT_TRUE(DeliverQueued());
  EXPECT_EQ(app->opens, 1);
  RuntimeRegisterAppObject(nullptr);
}

TEST(Runtime, AFailingLateStartupPassesItsExceptionOnAndRaisesNoOpen) {
  auto app = New<CountingApp>();
  RuntimeRegisterAppObject(app);
  EXPECT_THROW(RunFrameworkInitialization([] { throw IOException(5, "late"); }), IOException);
  ASSERT_TRUE(DeliverQueued());
  EXPECT_EQ(app->opens, 0);
  RuntimeRegisterAppObject(nullptr);
}

struct HookCall {
  void (*routine)(void*) = nullptr;
  void* argument = nullptr;
};
HookCall gHookCall;

std::exception_ptr recordingHelper(void (*routine)(void*), void* argument) {
  gHookCall = {routine, argument};
  try {
    routine(argument);
  } catch (const RuntimeException&) {
    return std::current_exception();
  }
  return nullptr;
}

void addOne(void* argument) { ++*static_cast<int*>(argument); }
void failWithNumber(void* argument) { throw IOException(*static_cast<int*>(argument)); }

TEST(Runtime, TheExceptionHookIsKeptAndCallsTheRoutineWithItsArgument) {
  RuntimeSetExceptionHelper(recordingHelper);
  int counter = 41;
  EXPECT_EQ(RuntimeCallWithExceptionHelper(addOne, &counter), nullptr);
  EXPECT_EQ(counter, 42);
  EXPECT_EQ(gHookCall.routine, &addOne);
  EXPECT_EQ(gHookCall.argument, &counter);

  std::exception_ptr raised = RuntimeCallWithExceptionHelper(failWithNumber, &counter);
  ASSERT_NE(raised, nullptr);
  try {
    std::rethrow_exception(raised);
  } catch (const IOException& e) {
    EXPECT_EQ(e.ErrorNumber(), 42);
  }
}

// A second start is refused end to end (update_test); here, the claim
// itself: the lock is a regular file of its own, and a claim that cannot be
// made lets the process run.
TEST(Runtime, TheSingleInstanceClaimLocksARegularFileBesideTheSettings) {
  TempHome home;
  const std::filesystem::path folder = home.config() / "Probe";
  const std::filesystem::path outside = home.path() / "outside";
  files::writeFile(outside, "outside");
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(outside, folder / "instance.lock");
  RuntimeClaimSingleInstance("Probe");
  EXPECT_EQ(std::filesystem::symlink_status(folder / "instance.lock").type(),
            std::filesystem::file_type::regular);
  EXPECT_EQ(files::readFile(outside), "outside");
  // Held: a lock of another open file fails at once.
  const int other = open((folder / "instance.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(other);
}

TEST_F(RuntimeDeathTest, WithoutAUserFolderTheClaimLetsTheProcessRun) {
  EXPECT_EXIT(
      {
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        RuntimeClaimSingleInstance("Probe");
        std::exit(5);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST(Runtime, TheTestsRunHeadlessOnTheOffscreenPlatform) { EXPECT_TRUE(IsHeadless()); }

TEST(Runtime, WithoutAUsableDisplayTheRuntimePicksTheOffscreenPlatformByItself) {
  struct Case {
    const char* what;
    std::vector<std::pair<QString, QString>> env;
    const char* platformAfterStart;  // what the process's environment holds then
  };
  const std::vector<Case> cases = {
      {"no display at all", {}, "(unset)"},
      {"an X display that nobody serves", {{"DISPLAY", ":97"}}, "(unset)"},
      {"a Wayland display that nobody serves", {{"WAYLAND_DISPLAY", "qv2-none-97"}}, "(unset)"},
      {"an explicit choice is respected", {{"QT_QPA_PLATFORM", "minimal"}}, "minimal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    for (const auto& [name, value] : c.env) env.insert(name, value);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QV2_RUNTIME_PROBE, {});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const std::string out = probe.readAllStandardOutput().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit)
        << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitCode(), 3) << out;
    EXPECT_EQ(out, std::string("headless=1\nQT_QPA_PLATFORM=") + c.platformAfterStart +
                       "\n== Probe ==\nopen\n");
  }
}

}  // namespace
