// An installation and a start that meet what they cannot change (a record
// that cannot be saved, entries that cannot be removed, an update that is
// no game) tell it once and still leave a whole game that plays.

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/ShellQuoting.h"
#include "support/Trees.h"
#include "support/UpdateFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Runs under a bounded number of descriptors, as a user's session may.
const QStringList kFewDescriptors{"sh", "-c", "ulimit -n 1024; exec \"$0\" \"$@\""};

// The entries of `entries` renamed from the bundle to the fallback bundle,
// whose program takes its name.
std::vector<sample::Entry> asFallback(std::vector<sample::Entry> entries) {
  // Every entry path must begin with the bundle folder name, since that many leading characters
  // are replaced unchecked; the new folder name has a space before ".app".
  for (sample::Entry& e : entries) {
    e.path.replace(0, std::string("Quorvane 2.app").size(), "Quorvane 2 .app");
    // The program's path, already moved under the new folder, also gains a trailing space.
    if (e.path == "Quorvane 2 .app/Contents/MacOS/Quorvane 2") e.path += " ";
  }
  // entries is taken by value, so the caller's list is left unchanged.
  return entries;
}

// Fixture over UpdateTest that records each path it makes immutable, so the flag can be lifted
// after every test.
class InstallRecovery : public UpdateTest {
 protected:
  // Lifts the flag from each recorded path, silencing output and ignoring failure, so the files
  // can be deleted afterwards; a path whose chattr +i failed was never recorded.
  void TearDown() override {
    for (const fs::path& path : immutable_) {
      std::system(("chattr -i " + Quoted(path.string()) + " 2>/dev/null").c_str());
    }
  }
  // Makes the entry immutable, even to root, until the test ends.
  bool makeImmutable(const fs::path& path) {
    // Quoted keeps spaces and shell characters in the path from splitting the command; a nonzero
    // exit counts as no support, and callers then skip the test.
    if (std::system(("chattr +i " + Quoted(path.string()) + " 2>/dev/null").c_str()) != 0)
      return false;
    immutable_.push_back(path);
    return true;
  }
  // Counts "Error: " in the run's error output; tests require each failure to be told exactly
  // once.
  std::size_t errorCount(const Outcome& run) const { return countOf(run.err, "Error: "); }

  std::vector<fs::path> immutable_;
};

// With the record's file and folder immutable and version 8 offered, the start drops the update
// before asking for the archive or for authorization, reports the save failure once and plays the
// installed 7 unchanged.
TEST_F(InstallRecovery, SettingsThatCannotBeSavedAreToldAndTheInstalledGamePlays) {
  installed(7);
  const auto before = installedBundle();
  publish("8", 8);
  // The folder is made immutable too, so the record can be neither rewritten nor replaced by a new
  // entry created beside it.
  if (!makeImmutable(settingsFile()) || !makeImmutable(settingsFile().parent_path())) {
    GTEST_SKIP() << "chattr +i is not supported on this file system";
  }
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: cannot save " + settingsFile().string() + ": "), 1u)
      << run.err;
  // No archive request means the failure is found before downloading.
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_NE(run.err.find("[authorization asked 0 times]"), std::string::npos) << run.err;
  EXPECT_EQ(gameRuns(), "7\n");
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(settings(), (Settings{7, false}));
}

// Here the record becomes unsavable only when the archive is requested, after the update has
// begun; the run must restore the old bundle, leave nothing else in the game folder and play 7.
TEST_F(InstallRecovery, ARecordThatCannotBeSavedPutsTheOldGameBackAndPlaysIt) {
  installed(7);
  const auto before = installedBundle();
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  // Shared and atomic because the handler sets it while serving and the test reads it after launch
  // returns; the handler's copy of the pointer keeps the flag alive.
  auto madeImmutable = std::make_shared<std::atomic<bool>>(false);
  server_.Route("/qv2/updates/quorvane2_mac.zip", [&, madeImmutable](LoopbackServer::Peer& peer) {
    *madeImmutable = makeImmutable(settingsFile()) && makeImmutable(settingsFile().parent_path());
    peer.Send(loopback::Response(200, sample::GameArchive(8)));
  });
  Outcome run = launch();
  // The skip is decided only after the run, since the handler is what tries chattr.
  if (!*madeImmutable) GTEST_SKIP() << "chattr +i is not supported on this file system";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: cannot save "), 1u) << run.err;
  // A failed save must be told as an error line, never escape as an unhandled exception.
  EXPECT_EQ(run.err.find("Unhandled exception"), std::string::npos) << run.err;
  EXPECT_EQ(gameRuns(), "7\n");
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
  EXPECT_EQ(settings(), (Settings{7, false}));
}

// The archive nests 1100 folders named "d" under Contents and holds no program. That depth exceeds
// the 1024 descriptors the run may open, yet the update must be refused with one error and the old
// game kept.
TEST_F(InstallRecovery, ADeepUpdateWithoutItsProgramIsRefusedWithFewDescriptors) {
  installed(7);
  const auto before = installedBundle();
  std::vector<sample::Entry> deep{{"Quorvane 2.app/", AE_IFDIR, 0755, ""},
                                  {"Quorvane 2.app/Contents/", AE_IFDIR, 0755, ""}};
  std::string path = "Quorvane 2.app/Contents/";
  for (int depth = 0; depth < 1100; ++depth) {
    path += "d/";
    deep.push_back({path, AE_IFDIR, 0755, ""});
  }
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, zip::Archive(deep)));
  // kFewDescriptors runs the start through sh, which sets the descriptor limit and then execs the
  // program, its path taken as $0 and its arguments as "$@".
  Outcome run = launch("granted", -1, std::nullopt, {}, kFewDescriptors);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: no game program in the update\n"), 1u) << run.err;
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
  EXPECT_EQ(settings(), (Settings{7, false}));

  // A proper version 8 then installs without error, so the refused attempt left nothing that
  // blocks the next update.
  publish("8", 8);
  run = launch("granted", -1, std::nullopt, {}, kFewDescriptors);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 0u) << run.err;
  EXPECT_EQ(gameRuns(), "8\n");
  EXPECT_EQ(installedBundle(), treeOf(sample::GameBundle(8)));
  EXPECT_EQ(settings(), (Settings{8, false}));
}

// The game of that version, whole, under the aside name of that version.
void setAside(const fs::path& gameFolder, int version) {
  // The game is built in a staged folder so only its bundle is moved to the aside name; staged
  // must then be empty, as fs::remove fails on a nonempty directory.
  const fs::path staged = gameFolder / "staged";
  sample::InstallGame(staged, version);
  fs::rename(staged / "Quorvane 2.app", gameFolder / (".ditto-aside-" + std::to_string(version)));
  fs::remove(staged);
}

struct AsideCase {
  // Case name, printed by PrintTo and used as the test name suffix.
  const char* name;
  int recorded;  // the game installed and recorded
  // Puts an entry at an aside name; `outside` is a folder beside the game folder.
  std::function<void(const fs::path& gameFolder, const fs::path& outside)> plant;
  int announced;  // the version the server offers, with its archive
};

// gtest prints a parameter through PrintTo when one is found, so failures show the case name
// instead of the case's bytes.
void PrintTo(const AsideCase& c, std::ostream* os) { *os << c.name; }

class EntryAtTheAsideName : public InstallRecovery,
                            public ::testing::WithParamInterface<AsideCase> {};

// A version 9 game outside the game folder is what the link cases point at. After the run, only
// the announced bundle may remain in the game folder, recorded and played, and the outside listing
// must match its snapshot.
TEST_P(EntryAtTheAsideName, AWholeGamePlaysAndNothingOutsideTheGameFolderChanges) {
  const AsideCase& c = GetParam();
  installed(c.recorded);
  const fs::path outside = home_.path() / "outside";
  sample::InstallGame(outside, 9);
  c.plant(gameFolder(), outside);
  // The snapshot is taken after planting, so only the run's own changes count.
  const auto outsideBefore = trees::Listing(outside);
  publish(std::to_string(c.announced), c.announced);

  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 0u) << run.err;
  EXPECT_EQ(gameRuns(), std::to_string(c.announced) + "\n");
  EXPECT_EQ(installedBundle(), treeOf(sample::GameBundle(c.announced)));
  // Brace initialization forbids narrowing an int variable, hence the cast.
  EXPECT_EQ(settings(), (Settings{static_cast<std::int16_t>(c.announced), false}));
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
  EXPECT_EQ(trees::Listing(outside), outsideBefore);
}

// Each case plants an entry at the aside name before the start; the last argument names each test
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Road, EntryAtTheAsideName,
    ::testing::Values(
        AsideCase{"plain_file", 7,
                  [](const fs::path& f, const fs::path&) {
                    // A file, not a folder, at the aside name.
                    files::writeFile(f / ".ditto-aside-7", "not a game");
                  },
                  8},
        AsideCase{"link_to_a_game_elsewhere", 7,
                  [](const fs::path& f, const fs::path& o) {
                    // A link to the outside game's bundle: removing through it would change the
                    // outside tree.
                    fs::create_directory_symlink(o / "Quorvane 2.app", f / ".ditto-aside-7");
                  },
                  8},
        AsideCase{"link_to_a_game_elsewhere_and_the_game_current", 7,
                  [](const fs::path& f, const fs::path& o) {
                    // The same link, with the announced version equal to the recorded one; the
                    // link must still be gone afterwards.
                    fs::create_directory_symlink(o / "Quorvane 2.app", f / ".ditto-aside-7");
                  },
                  7},
        AsideCase{"folder_without_the_program", 7,
                  [](const fs::path& f, const fs::path&) {
                    setAside(f, 7);
                    // A whole version 7 folder at the aside name, less its program.
                    fs::remove(f / ".ditto-aside-7" / "Contents" / "MacOS" / "Quorvane 2");
                  },
                  7},
        // The new version was recorded before its installation could remove
        // the old copy; the publisher then goes back to the old version.
        AsideCase{"leftover_aside_and_a_rollback", 8,
                  [](const fs::path& f, const fs::path&) { setAside(f, 7); }, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// An aside folder holding an immutable file cannot be removed; each start reports that, plays the
// installed 7 and, with an update offered, does not begin installing it.
TEST_F(InstallRecovery, AnAsideThatCannotBeRemovedIsToldAndTheInstalledGamePlays) {
  installed(7);
  const auto before = installedBundle();
  const fs::path aside = gameFolder() / ".ditto-aside-7";
  fs::create_directories(aside);
  files::writeFile(aside / "stuck", "x");
  // Only the file is immutable, so the folder exists but cannot be emptied.
  if (!makeImmutable(aside / "stuck")) GTEST_SKIP() << "chattr +i is not supported here";

  // The installed game is current: the start goes on past the failure.
  publish("7", 7);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: cannot remove " + aside.string() + ": "), 1u) << run.err;
  EXPECT_EQ(gameRuns(), "7\n");

  // An update is announced: the installation does not start.
  publish("8", 8);
  // run is reassigned, so the counts below are of this second start alone, in which the removal
  // failure is told twice.
  run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 2u) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: cannot remove " + aside.string() + ": "), 2u) << run.err;
  // Polls until the run log holds two plays of 7, one per start.
  EXPECT_TRUE(WaitUntil([&] { return sample::GameRuns(home_.path()) == "7\n7\n"; }));
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(settings(), (Settings{7, false}));
}

// An update whose bundle carries the fallback name is installed under that name, recorded and
// played, and the old bundle is gone from the game folder.
TEST_F(InstallRecovery, AnUpdateUnderTheFallbackNameIsInstalledRecordedAndStarted) {
  installed(7);
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip",
                loopback::Response(200, zip::Archive(asFallback(sample::GameBundle(8)))));
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 0u) << run.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(gameRuns(), "8\n");
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2 .app"});
}

TEST_F(InstallRecovery, ARecordedGameWithoutItsProgramIsInstalledAgain) {
  installed(7);
  // Deleting the program leaves the recorded version current but the bundle without its program.
  fs::remove(bundle() / "Contents" / "MacOS" / "Quorvane 2");
  publish("7", 7);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(errorCount(run), 0u) << run.err;
  // The archive is fetched once even though the announced version equals the recorded one.
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_EQ(gameRuns(), "7\n");
  EXPECT_EQ(installedBundle(), treeOf(sample::GameBundle(7)));
  EXPECT_EQ(settings(), (Settings{7, false}));
}

}  // namespace
