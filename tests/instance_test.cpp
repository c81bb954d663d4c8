// The user's one running instance, end to end: nothing the game's bundle
// holds can keep a start waiting, and the game a launcher started is the
// running instance until it ends, so a start meanwhile neither starts it
// again nor replaces its files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"
#include "support/Launchables.h"
#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/Trees.h"
#include "support/UpdateFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

constexpr const char* kRefused = "Quorvane 2 is already running.\n";

// A writer that waits in open(2) on a FIFO until a reader opens it: if
// anyone opens the FIFO for reading meanwhile, the writer is let through.
class WaitingWriter {
 public:
  explicit WaitingWriter(fs::path fifo) : fifo_(std::move(fifo)) {
    thread_ = std::thread([this] {
      tid_ = static_cast<pid_t>(syscall(SYS_gettid));
      const int fd = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
      through_ = true;
      if (fd >= 0) close(fd);
    });
  }
  ~WaitingWriter() {
    // Our own reader lets a writer still waiting through.
    const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (reader >= 0) close(reader);
  }
  WaitingWriter(const WaitingWriter&) = delete;
  WaitingWriter& operator=(const WaitingWriter&) = delete;

  // The writer's thread is inside the open that waits for a reader.
  bool waiting() const {
    if (tid_ == 0 || through_) return false;
    const fs::path syscallFile =
        fs::path("/proc/self/task") / std::to_string(tid_.load()) / "syscall";
    std::istringstream call(files::readFile(syscallFile));
    long number = -1;
    call >> number;
    return number == SYS_openat;
  }
  bool through() const { return through_; }

 private:
  fs::path fifo_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> through_{false};
  std::thread thread_;
};

class InstanceTest : public UpdateTest {
 protected:
  fs::path infoPlist() const { return bundle() / "Contents" / "Info.plist"; }

  // A start that must end by itself: a hang is cut short and fails the test.
  // The limit is generous for a loaded machine; a blocked start never ends.
  Outcome boundedLaunch() {
    std::unique_ptr<QProcess> process = start();
    if (!process->waitForFinished(10000)) {
      ADD_FAILURE() << "the start did not end within 10 s";
      process->kill();
    }
    return finish(*process);
  }

  // A start that went the whole way: neither refused nor hung.
  void expectStarted(const Outcome& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("already running"), std::string::npos) << run.err;
  }
  void expectRefused(const Outcome& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, kRefused);
    EXPECT_EQ(run.out, "");
  }
};

enum class AtInfoPlist { Fifo, Socket, LinkElsewhere };

void PrintTo(AtInfoPlist planted, std::ostream* os) {
  const char* names[] = {"fifo", "socket", "link_elsewhere"};
  *os << names[static_cast<int>(planted)];
}

class PlantedInfoPlist : public InstanceTest, public ::testing::WithParamInterface<AtInfoPlist> {};

TEST_P(PlantedInfoPlist, IsNoInfoPlistTheStartEndsAndTheNextIsNotRefused) {
  installed(7);
  publish("7", 7);
  std::unique_ptr<WaitingWriter> writer;
  switch (GetParam()) {
    case AtInfoPlist::Fifo:
      ASSERT_EQ(mkfifo(infoPlist().c_str(), 0644), 0) << std::strerror(errno);
      writer = std::make_unique<WaitingWriter>(infoPlist());
      ASSERT_TRUE(WaitUntil([&] { return writer->waiting(); })) << "the writer never waited";
      break;
    case AtInfoPlist::Socket: {
      // Bound under a short name, as a socket's path is limited, then
      // moved; the socket file stays once the socket is closed.
      const fs::path shortName = home_.path() / "s";
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(shortName.string().size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, shortName.c_str());
      const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      close(fd);
      ASSERT_EQ(bound, 0) << std::strerror(errno);
      fs::rename(shortName, infoPlist());
      ASSERT_EQ(fs::symlink_status(infoPlist()).type(), fs::file_type::socket);
      break;
    }
    case AtInfoPlist::LinkElsewhere: {
      // A valid list that names another program of the bundle: followed,
      // the link would start that one.
      const fs::path elsewhere = home_.path() / "elsewhere.plist";
      files::writeFile(elsewhere, launchables::infoPlistNaming("Other"));
      const fs::path other = bundle() / "Contents" / "MacOS" / "Other";
      files::writeFile(other, "#!/bin/sh\necho other >>\"$HOME/game-runs\"\n");
      fs::permissions(other, fs::perms::owner_all);
      fs::create_symlink(elsewhere, infoPlist());
      break;
    }
  }

  Outcome run = boundedLaunch();
  expectStarted(run);
  // The program under the bundle's own name ran.
  EXPECT_EQ(gameRuns(), "7\n");
  if (writer) {
    EXPECT_FALSE(writer->through()) << "the FIFO was opened for reading";
    EXPECT_EQ(open(infoPlist().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ENXIO) << "a reader holds the FIFO open";
  }

  Outcome next = boundedLaunch();
  expectStarted(next);
  EXPECT_EQ(gameRuns(), "7\n7\n");
}

INSTANTIATE_TEST_SUITE_P(Bundle, PlantedInfoPlist,
                         ::testing::Values(AtInfoPlist::Fifo, AtInfoPlist::Socket,
                                           AtInfoPlist::LinkElsewhere),
                         ::testing::PrintToStringParamName());

// A double click twice: the second start comes while the first launcher
// still runs, or once it has started the game and ended.
enum class SecondStart { WhileTheLauncherRuns, WhileTheGameRuns };

void PrintTo(SecondStart when, std::ostream* os) {
  *os << (when == SecondStart::WhileTheLauncherRuns ? "while_the_launcher_runs"
                                                    : "while_the_game_runs");
}

class TwoStarts : public InstanceTest, public ::testing::WithParamInterface<SecondStart> {};

TEST_P(TwoStarts, StartTheCurrentGameOnceAndTheSecondSaysItIsRunning) {
  installed(7);
  auto released = std::make_shared<std::atomic<bool>>(false);
  server_.Route("/qv2/updates/version.txt", heldUntil(released, loopback::Response(200, "7")));
  holdGame();
  std::unique_ptr<QProcess> first = start();
  Outcome second;
  if (GetParam() == SecondStart::WhileTheLauncherRuns) {
    ASSERT_TRUE(WaitUntil([&] { return requestsFor("version.txt") == 1; }))
        << "the first never asked";
    second = boundedLaunch();
    *released = true;
    expectStarted(finish(*first));
  } else {
    *released = true;
    expectStarted(finish(*first));
    ASSERT_TRUE(launchables::waitForFile(home_.path() / "game-runs")) << "the game never ran";
    second = boundedLaunch();
  }
  expectRefused(second);
  EXPECT_EQ(requestsFor("version.txt"), 1u);
  ASSERT_TRUE(launchables::waitForFile(home_.path() / "game-runs")) << "the game never ran";
  EXPECT_FALSE(instanceFree()) << "the game runs without the claim";
  EXPECT_EQ(sample::GameRuns(home_.path()), "7\n");

  // Once the game has ended, a start plays it again.
  releaseGame();
  ASSERT_TRUE(WaitUntil([&] { return instanceFree(); })) << "the game did not end";
  expectStarted(boundedLaunch());
  EXPECT_EQ(gameRuns(), "7\n7\n");
}

INSTANTIATE_TEST_SUITE_P(DoubleClick, TwoStarts,
                         ::testing::Values(SecondStart::WhileTheLauncherRuns,
                                           SecondStart::WhileTheGameRuns),
                         ::testing::PrintToStringParamName());

TEST_F(InstanceTest, AnUpdateAnnouncedWhileTheGameRunsWaitsUntilItHasEnded) {
  installed(7);
  publish("7", 7);
  holdGame();
  expectStarted(launch());
  ASSERT_TRUE(launchables::waitForFile(home_.path() / "game-runs")) << "the game never ran";
  const auto before = installedBundle();

  publish("8", 8);
  expectRefused(boundedLaunch());
  EXPECT_EQ(requestsFor("version.txt"), 1u);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
  EXPECT_FALSE(fs::exists(gameFolder() / "updatedata.zip"));
  EXPECT_EQ(settings(), (Settings{7, false}));

  // Ended, the game makes way for the update.
  releaseGame();
  ASSERT_TRUE(WaitUntil([&] { return instanceFree(); })) << "the game did not end";
  expectStarted(boundedLaunch());
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(gameRuns(), "7\n8\n");
}

// Every entry under a folder with what a change would show.
trees::Tree snapshot(const fs::path& root) {
  return trees::Listing(root, trees::kModes | trees::kContents | trees::kTimes);
}

TEST_F(UpdateTest, ASecondStartWhileOneRunsSaysSoTouchesNothingAndACrashFreesTheNext) {
  installed(7);
  auto released = std::make_shared<std::atomic<bool>>(false);
  server_.Route("/qv2/updates/version.txt", heldUntil(released, loopback::Response(200, "8")));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, sample::GameArchive(8)));
  std::unique_ptr<QProcess> first = start();
  ASSERT_TRUE(WaitUntil([&] { return requestsFor("version.txt") == 1; }))
      << "the first never asked";

  const auto before = snapshot(home_.path());
  const auto started = std::chrono::steady_clock::now();
  Outcome second = launch();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "Quorvane 2 is already running.\n");
  EXPECT_EQ(second.out, "");
  EXPECT_LT(took, 5s);
  EXPECT_EQ(snapshot(home_.path()), before);
  EXPECT_EQ(server_.RequestCount(), 1u);

  // Killed while it holds the claim: the next start goes the whole way.
  first->kill();
  EXPECT_EQ(finish(*first).status, -1);
  *released = true;
  Outcome next = launch();
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err.find("already running"), std::string::npos) << next.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(), "8\n");
}

TEST_F(UpdateTest, TwoStartsAtOnceStartTheGameOnceAndLeaveOneWholeBundle) {
  // A first installation: neither of the two finds a folder of its own yet.
  auto released = std::make_shared<std::atomic<bool>>(false);
  server_.Route("/qv2/updates/version.txt", heldUntil(released, loopback::Response(200, "8")));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, sample::GameArchive(8)));
  std::unique_ptr<QProcess> a = start(), b = start();
  QProcess* loser = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    // The wait runs the event loop, where a process may be seen to end
    // before any waitForFinished would see it.
    for (QProcess* p : {a.get(), b.get()}) {
      if (p->state() == QProcess::NotRunning) loser = p;
    }
    return loser != nullptr;
  })) << "neither gave way";
  *released = true;
  Outcome gaveWay = finish(*loser);
  Outcome ran = finish(loser == a.get() ? *b : *a);
  EXPECT_EQ(gaveWay.status, 0) << gaveWay.err;
  EXPECT_EQ(gaveWay.err, "Quorvane 2 is already running.\n");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(requestsFor("version.txt"), 1u);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(), "8\n");
  std::set<std::string> inGameFolder;
  for (const auto& e : fs::directory_iterator(gameFolder()))
    inGameFolder.insert(e.path().filename());
  EXPECT_EQ(inGameFolder, (std::set<std::string>{"Quorvane 2.app", "updatedata.zip"}));
}

}  // namespace
