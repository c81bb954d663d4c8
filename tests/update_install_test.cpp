// The installation, end to end: archives that must not be installed, a
// launcher killed at each step of an installation, and entries planted where
// the launcher writes.

#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/UpdateFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

struct BadArchive {
  const char* name;
  std::function<std::string()> response;
  const char* says;
  QStringList options = {};  // of the launcher under test
};

void PrintTo(const BadArchive& c, std::ostream* os) { *os << c.name; }

class BadArchives : public UpdateTest, public ::testing::WithParamInterface<BadArchive> {};

TEST_P(BadArchives, LeaveTheInstalledGameInPlaceAndRecordNothing) {
  installed(7);
  const auto before = installedBundle();
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", GetParam().response());
  Outcome run = launch("granted", -1, std::nullopt, GetParam().options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: "), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, std::string("Error: ") + GetParam().says + "\n"), 1u) << run.err;
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(run.out.find("Launching New Version"), std::string::npos) << run.out;
  expectNoGameStarted(run);
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
  EXPECT_FALSE(fs::exists(home_.cache() / "escaped"));

  // The publisher goes back to the installed version: it is played.
  publish("7", 7);
  run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(), "7\n");
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
}

std::vector<sample::Entry> withEntry(std::vector<sample::Entry> entries, sample::Entry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Road, BadArchives,
    ::testing::Values(
        BadArchive{"corrupt",
                   [] { return loopback::Response(200, "PK\x03\x04 this is no archive"); }, "1"},
        BadArchive{"portal_page",
                   [] {
                     return loopback::Response(
                         200,
                         "<html><body><form action=/login>Sign in to continue</form></body></html>",
                         false);
                   },
                   "1"},
        BadArchive{"climbing_out",
                   [] {
                     return loopback::Response(
                         200, zip::Archive(withEntry(sample::GameBundle(8),
                                                     {"../escaped", AE_IFREG, 0644, "x"})));
                   },
                   "1"},
        BadArchive{"no_program",
                   [] {
                     return loopback::Response(
                         200, zip::Archive({{"Quorvane 2.app/", AE_IFDIR, 0755, ""},
                                            {"Quorvane 2.app/Contents/", AE_IFDIR, 0755, ""},
                                            {"Quorvane 2.app/Contents/Resources/version", AE_IFREG,
                                             0644, "8\n"}}));
                   },
                   "no game program in the update"},
        // An installation that lacks its own archive tool runs no other.
        BadArchive{"without_the_archive_tool",
                   [] { return loopback::Response(200, sample::GameArchive(8)); },
                   "127",
                   {"helpers:/nonexistent/libexec/quorvane2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where in an installation the launcher is killed, as the game folder and
// the settings show it.
enum class KillPoint { BundleSetAside, Unpacking, NewBundleInPlace, NewVersionRecorded };

void PrintTo(KillPoint p, std::ostream* os) {
  const char* names[] = {"bundle_set_aside", "unpacking", "new_bundle_in_place",
                         "new_version_recorded"};
  *os << names[static_cast<int>(p)];
}

class KilledWhileInstalling : public UpdateTest, public ::testing::WithParamInterface<KillPoint> {
 protected:
  // A game large enough that its unpacking takes a while.
  static std::vector<sample::Entry> bigGame(int version) {
    std::string noise(48 << 20, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15u * static_cast<std::uint64_t>(version);
    for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&noise[i], &x, 8);
    }
    return withEntry(sample::GameBundle(version), {"Quorvane 2.app/Contents/Resources/assets",
                                                   AE_IFREG, 0644, std::move(noise)});
  }

  bool reached(KillPoint point, bool& setAside) const {
    setAside = setAside || fs::exists(gameFolder() / ".ditto-aside-7");
    switch (point) {
      case KillPoint::BundleSetAside:
        return setAside;
      case KillPoint::Unpacking:
        for (const auto& entry : fs::directory_iterator(gameFolder())) {
          if (entry.path().filename().string().starts_with(".ditto-staging-")) return true;
        }
        return false;
      case KillPoint::NewBundleInPlace:
        return setAside && fs::exists(bundle());
      case KillPoint::NewVersionRecorded:
        return settings() == Settings{8, false};
    }
    return false;
  }

  // The processes of an unpacking into this game folder.
  std::set<pid_t> unpackers() const {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      // Read by hand: a process that ends meanwhile fails the read, which a
      // stream would raise as an exception.
      std::string command;
      if (int fd = open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) command.append(buffer, n);
        close(fd);
      }
      if (command.find("ditto") != std::string::npos &&
          command.find(gameFolder().string()) != std::string::npos) {
        found.insert(std::atoi(entry.path().filename().c_str()));
      }
    }
    return found;
  }
  // Stops the unpacking's processes where they are, a shell about to start
  // ditto included, and gives them.
  std::set<pid_t> holdUnpacking() const {
    std::set<pid_t> held;
    for (std::set<pid_t> found = unpackers();
         !std::includes(held.begin(), held.end(), found.begin(), found.end());
         found = unpackers()) {
      for (pid_t pid : found) {
        if (held.insert(pid).second) kill(pid, SIGSTOP);
      }
    }
    return held;
  }
  // Whether a process holds the game folder's lock: an unpacking found in
  // its last moments may have ended before it could be held.
  bool gameFolderLocked() const {
    const int fd = open(gameFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
  }
  // Whether the process waits in flock(2), as a start does for the lock.
  static bool waitingForALock(qint64 pid) {
    const std::string syscall = files::readFile("/proc/" + std::to_string(pid) + "/syscall");
    return syscall.starts_with(std::to_string(SYS_flock) + " ");
  }
};

TEST_P(KilledWhileInstalling, TheNextStartPlaysTheRecordedGameOrInstallsTheNewOneWhole) {
  installed(7);
  const std::vector<sample::Entry> game8 = bigGame(8);
  const std::string archive8 = zip::Archive(game8);
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, archive8));

  std::unique_ptr<QProcess> first = start();
  QProcess& installing = *first;
  ASSERT_TRUE(installing.waitForStarted());
  bool setAside = false, seen = false;
  while (!(seen = reached(GetParam(), setAside)) && !installing.waitForFinished(1)) {
  }
  ASSERT_TRUE(seen) << "the installation never got there";
  const auto pid = static_cast<pid_t>(installing.processId());
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  installing.waitForFinished();
  // An unpacking that outlives the launcher is held still meanwhile: the
  // next start must wait for it.
  const std::set<pid_t> held = holdUnpacking();
  if (GetParam() == KillPoint::Unpacking) {
    EXPECT_FALSE(held.empty()) << "no unpacking outlived the launcher";
  }

  // The old version announced: the old game, whole, is played.
  publish("7", 7);
  std::unique_ptr<QProcess> second = start();
  QProcess& restart = *second;
  ASSERT_TRUE(restart.waitForStarted());
  if (gameFolderLocked()) {
    EXPECT_TRUE(WaitUntil([&] { return waitingForALock(restart.processId()); }))
        << "the start did not wait for the unpacking";
    EXPECT_EQ(restart.state(), QProcess::Running);
  }
  for (pid_t pid : held) kill(pid, SIGCONT);
  Outcome run = finish(restart);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string runs = gameRuns();
  EXPECT_TRUE(runs.ends_with("7\n")) << runs;
  EXPECT_TRUE(WaitUntil([&] { return unpackers().empty(); }, 60s)) << "the unpacking never ended";
  EXPECT_EQ(installedBundle(), treeOf(sample::GameBundle(7)));
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});

  // The new version announced: it is installed whole.
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, archive8));
  run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
  WaitUntil([&] { return sample::GameRuns(home_.path()) != runs; }, 5s);
  EXPECT_EQ(sample::GameRuns(home_.path()), runs + "8\n");
  EXPECT_EQ(installedBundle(), treeOf(game8));
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
}

INSTANTIATE_TEST_SUITE_P(Road, KilledWhileInstalling,
                         ::testing::Values(KillPoint::BundleSetAside, KillPoint::Unpacking,
                                           KillPoint::NewBundleInPlace,
                                           KillPoint::NewVersionRecorded),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

enum class Planted {
  LinkAtSettings,
  FifoAtSettings,
  LinkAtDownload,
  FifoAtDownload,
  LinkedGameFolder
};

void PrintTo(Planted p, std::ostream* os) {
  const char* names[] = {"link_at_settings", "fifo_at_settings", "link_at_download",
                         "fifo_at_download", "linked_game_folder"};
  *os << names[static_cast<int>(p)];
}

class PlantedEntry : public UpdateTest, public ::testing::WithParamInterface<Planted> {};

// Run as root, the launcher must not be led by what another user put into
// its folders; a game folder moved elsewhere behind a link is the user's own.
TEST_P(PlantedEntry, LeavesWhatItLeadsToAloneAndTheUpdateRunsThrough) {
  // Had the launcher read this through a link, version 8 would be current.
  const std::string precious("\x00\x08\x01", 3);
  const fs::path outside = home_.path() / "outside";
  files::writeFile(outside, precious);
  sample::InstallGame(gameFolder(), 7);
  fs::create_directories(settingsFile().parent_path());
  switch (GetParam()) {
    case Planted::LinkAtSettings:
      fs::create_symlink(outside, settingsFile());
      break;
    case Planted::FifoAtSettings:
      ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0);
      break;
    case Planted::LinkAtDownload:
      writeSettings({7, false});
      fs::create_symlink(outside, gameFolder() / "updatedata.zip");
      break;
    case Planted::FifoAtDownload:
      writeSettings({7, false});
      ASSERT_EQ(mkfifo((gameFolder() / "updatedata.zip").c_str(), 0600), 0);
      break;
    case Planted::LinkedGameFolder:
      writeSettings({7, false});
      fs::rename(gameFolder(), home_.path() / "moved");
      fs::create_directory_symlink(home_.path() / "moved", gameFolder());
      break;
  }
  publish("8", 8);
  const auto started = std::chrono::steady_clock::now();
  Outcome run = launch();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
  EXPECT_EQ(files::readFile(outside), precious);
  // Reading a FIFO left in place would hang the test itself.
  ASSERT_EQ(fs::symlink_status(settingsFile()).type(), fs::file_type::regular);
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(fs::symlink_status(gameFolder() / "updatedata.zip").type(), fs::file_type::regular);
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(), "8\n");
  if (GetParam() == Planted::LinkedGameFolder) {
    EXPECT_TRUE(fs::is_symlink(gameFolder()));
    EXPECT_EQ(files::readFile(home_.path() / "moved" / "Quorvane 2.app" / "Contents" / "Resources" /
                              "version"),
              "8\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Road, PlantedEntry,
                         ::testing::Values(Planted::LinkAtSettings, Planted::FifoAtSettings,
                                           Planted::LinkAtDownload, Planted::FifoAtDownload,
                                           Planted::LinkedGameFolder),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

}  // namespace
