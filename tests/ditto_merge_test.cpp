// The ditto stand-in moving an unpacked update into place: the leftovers of
// an interrupted run, a failure half-way that is undone, and the journal that
// lets the next run undo a run killed at any moment, even in its own undo.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "posix/FileDescriptor.h"
#include "support/DittoFixture.h"
#include "support/Files.h"
#include "support/ShellQuoting.h"
#include "support/TempHome.h"
#include "tools/ditto/Journal.h"
#include "tools/ditto/Staging.h"
#include "tools/ditto/Unpack.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace dittotest;

// The folder at path, open for the calls that take one.
posix::FileDescriptor FolderAt(const fs::path& path) {
  return posix::FileDescriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A run that the system ends half-way leaves its staging folder; the next
// run removes it, but nothing that merely looks like one.
TEST_F(DittoTest, NextRunRemovesTheStagingFolderOfAnInterruptedRun) {
  WriteZip(zip, {{"small.txt", 'f', 0644, "small"},
                 {"large.bin", 'f', 0644, std::string(1 << 20, 'L')}});
  // Writing past 64 KiB ends the process with SIGXFSZ, after the staging
  // folder was made; no core file is written.
  Outcome killed =
      RunDitto({"-xk", zip.string(), folder.string()}, home.path(), "ulimit -c 0; ulimit -f 128; ");
  ASSERT_EQ(killed.status, 128 + SIGXFSZ) << killed.errors;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".ditto-staging-")) {
      leftovers.push_back(entry.path());
    }
  }
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_FALSE(fs::exists(folder / "small.txt"));

  const fs::path lookalike = folder / ".ditto-staging-mine";
  fs::create_directories(lookalike / "tree");
  files::writeFile(lookalike / "notes.txt", "not the unpacking's");
  // A marker as long as the real one, in other words.
  std::string other = files::readFile(leftovers[0] / "owner");
  ASSERT_FALSE(other.empty());
  for (char& c : other) c = c == 'x' ? 'y' : 'x';
  const fs::path forged = folder / ".ditto-staging-forged";
  fs::create_directories(forged);
  files::writeFile(forged / "owner", other);

  WriteZip(zip, {{"small.txt", 'f', 0644, "small"}});
  Outcome outcome = Unpack();
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_FALSE(fs::exists(leftovers[0]));
  EXPECT_EQ(files::readFile(lookalike / "notes.txt"), "not the unpacking's");
  EXPECT_EQ(files::readFile(forged / "owner"), other);
  EXPECT_EQ(files::readFile(folder / "small.txt"), "small");
}

// The staging folder of a run still at work is no leftover, even for a run
// in the same process.
TEST_F(DittoTest, KeepsTheStagingFolderOfARunAtWork) {
  ditto::StagingFolder running(folder.string());
  files::writeFile(running.tree() + "/half.txt", "half");
  WriteZip(zip, {{"a.txt", 'f', 0644, "a"}});
  ditto::Unpack(zip.string(), folder.string());
  EXPECT_EQ(files::readFile(running.tree() + "/half.txt"), "half");
  EXPECT_EQ(files::readFile(folder / "a.txt"), "a");
}

// A failure while moving into place (here: a folder whose permissions the
// unpacking may not change, found only after every entry was moved, and
// after a deeper folder was given its new permissions) puts back everything
// that was already moved or changed.
TEST_F(DittoTest, FailureWhileMovingIntoPlaceIsUndone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder that the unpacking cannot own";
  fs::create_directories(folder / "shared");
  fs::permissions(folder / "shared", fs::perms::all);
  fs::create_directories(folder / "own/sub");
  fs::permissions(folder / "own/sub", fs::perms::owner_all);
  files::writeFile(folder / "replaced.txt", "old");
  WriteZip(zip, {{"added.txt", 'f', 0644, "added"},
                 {"own/sub/", 'd', 0755, ""},
                 {"own/sub/new.txt", 'f', 0644, "new"},
                 {"replaced.txt", 'f', 0644, "new"},
                 {"fresh/file", 'f', 0644, "fresh"},
                 {"shared/", 'd', 0755, ""},
                 {"shared/new.txt", 'f', 0644, "new"}});
  // The unpacking runs as nobody, who owns everything but "shared".
  fs::permissions(home.path().parent_path(), static_cast<fs::perms>(0755));
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + Quoted(home.path().string()) + " && chown 0:0 " +
                         Quoted((folder / "shared").string()))
                            .c_str()),
            0);
  const auto before = Listing(work);
  Outcome outcome = RunDitto({"-xk", zip.string(), folder.string()}, home.path(),
                             "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find("shared"), std::string::npos) << outcome.errors;
  EXPECT_EQ(outcome.errors.find("could not be put back"), std::string::npos) << outcome.errors;
  EXPECT_EQ(Listing(work), before);
}

// Starts the stand-in with args and kills it once reached() holds; returns
// its wait status. Its error output goes to errors.
int KillWhen(const std::vector<std::string>& args, const fs::path& errors,
             const std::function<bool()>& reached) {
  std::vector<std::string> words = {QV2_DITTO};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int spawned = posix_spawn(&pid, QV2_DITTO, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return -1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status;
  // A short nap between looks leaves the core to the run it watches and to
  // other tests, yet lands the kill within a small part of a run that moves
  // thousands of entries.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (reached() || std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return status;
}

bool Killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// An installed game, and an update whose thousands of entries replace the
// game's, so that moving them into place takes a moment. The update also
// adds a bundle, replaces a link and turns a file into a folder.
class DittoKillTest : public DittoTest {
 protected:
  static constexpr int kResources = 3000;
  const fs::path corrupt = home.path() / "corrupt.zip";
  const fs::path errors = home.path() / "killed stderr.txt";

  void SetUp() override {
    DittoTest::SetUp();
    std::vector<Item> update = {
        {"App.app/Contents/", 'd', 0755, ""},
        {"App.app/Contents/Info.plist", 'f', 0644, "new plist"},
        {"App.app/Contents/link", 'l', 0777, "MacOS/game"},
        {"App.app/Contents/Plugins/p.bundle", 'f', 0644, "plugin"},
        {"App.app/Contents/MacOS/game", 'f', 0755, "game"},
        {"Added.app/Contents/file", 'f', 0644, "added"},
    };
    for (int i = 0; i < kResources; ++i) {
      update.push_back({Resource(i), 'f', 0755, "new " + std::to_string(i)});
    }
    WriteZip(zip, update);
    std::string bytes = files::readFile(zip);
    bytes.resize(bytes.size() / 2);
    files::writeFile(corrupt, bytes);
    Install();
  }

  static std::string Resource(int i) {
    char name[48];
    std::snprintf(name, sizeof name, "App.app/Contents/Resources/r%04d", i);
    return name;
  }

  // The folder as the update finds it, and nothing else in it.
  void Install() {
    fs::remove_all(folder);
    fs::create_directories(folder / "App.app/Contents/Resources");
    files::writeFile(folder / "keep.txt", "kept");
    files::writeFile(folder / "App.app/Contents/Info.plist", "old plist");
    files::writeFile(folder / "App.app/Contents/saved game", "progress");
    files::writeFile(folder / "App.app/Contents/Plugins", "plugin list");
    fs::create_symlink("Resources/r0000", folder / "App.app/Contents/link");
    for (int i = 0; i < kResources; ++i) {
      files::writeFile(folder / Resource(i), "old " + std::to_string(i));
    }
    fs::permissions(folder / "App.app/Contents", static_cast<fs::perms>(0700));
  }

  // The staging folder in the folder; empty while there is none.
  fs::path Staging() const {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with(".ditto-staging-")) return entry.path();
    }
    return {};
  }

  // How many originals the staging folder holds parked; none once it is gone.
  static std::size_t Parked(const fs::path& staging) {
    std::error_code error;
    fs::directory_iterator it(staging / "old", error);
    return error ? 0 : static_cast<std::size_t>(std::distance(it, fs::directory_iterator()));
  }

  // Single checks, cheap enough to catch a moment of a run that moves
  // thousands of entries. Originals are parked under their step's number.
  static bool JournalBegun(const fs::path& staging) {
    std::error_code error;
    return fs::file_size(staging / "journal", error) > 0 && !error;
  }
  static std::function<bool(const fs::path&)> StepParked(int step) {
    return [step](const fs::path& staging) {
      std::error_code error;
      return fs::exists(staging / "old" / std::to_string(step), error);
    };
  }
  static bool FirstParked(const fs::path& staging) { return Parked(staging) > 0; }

  // Unpacks the update and kills the run once reached(its staging folder)
  // holds; returns the staging folder.
  fs::path KillMergeWhen(const std::function<bool(const fs::path&)>& reached) {
    fs::path staging;
    int status = KillWhen({"-xk", zip.string(), folder.string()}, errors, [&] {
      if (staging.empty()) staging = Staging();
      return !staging.empty() && reached(staging);
    });
    EXPECT_TRUE(Killed(status)) << "ditto ended before it was killed: " << files::readFile(errors);
    return staging;
  }

  // Runs on the corrupt archive and kills the run once its undo of the
  // killed run that left staging has put back an original: the one parked
  // last, since the undo goes latest step first. False when the undo was
  // over before the kill landed, as a loaded machine may make it.
  bool KillUndo(const fs::path& staging) {
    int last = -1;
    for (const auto& entry : fs::directory_iterator(staging / "old")) {
      last = std::max(last, std::stoi(entry.path().filename().string()));
    }
    EXPECT_GE(last, 0);
    const fs::path original = staging / "old" / std::to_string(last);
    int status = KillWhen({"-xk", corrupt.string(), folder.string()}, errors, [&] {
      std::error_code error;
      return !fs::exists(original, error);
    });
    EXPECT_TRUE(Killed(status)) << files::readFile(errors);
    return Killed(status) && Parked(staging) > 0;
  }

  // Listing of work, without the staging folders in the folder.
  std::map<std::string, std::string> ListingOutsideStaging() const {
    std::map<std::string, std::string> listing = Listing(work);
    std::erase_if(listing, [](const auto& item) {
      return item.first.starts_with("Game Folder/.ditto-staging-");
    });
    return listing;
  }

  Outcome UnpackCorrupt() {
    return RunDitto({"-xk", corrupt.string(), folder.string()}, home.path());
  }
};

// A run killed while it moves the update into place, even a second time while
// the next run undoes that, leaves a folder that the next run restores exactly
// as it was, before it fails on a corrupt archive.
TEST_F(DittoKillTest, KilledMergeIsUndoneByTheNextRun) {
  struct Point {
    const char* what;
    std::function<bool(const fs::path& staging)> reached;  // when the merge is killed
    bool killUndo;  // whether the undo in the next run is killed too
  };
  const std::vector<Point> points = {
      {"while its journal is written", JournalBegun, false},
      {"once the first original is parked", FirstParked, false},
      {"half-way through the merge", StepParked(kResources / 2), false},
      {"half-way through the merge, then in its undo", StepParked(kResources / 2), true},
  };
  for (const Point& point : points) {
    SCOPED_TRACE(point.what);
    std::map<std::string, std::string> before;
    // The undo is quick: a kill that lands only after it is over is tried again.
    bool caught = !point.killUndo;
    for (int attempt = 0; attempt < 5 && (attempt == 0 || !caught); ++attempt) {
      Install();
      before = Listing(work);
      const fs::path staging = KillMergeWhen(point.reached);
      ASSERT_FALSE(staging.empty());
      if (point.killUndo) caught = KillUndo(staging);
    }
    ASSERT_TRUE(caught) << "the undo ended before it was killed, five times";
    Outcome outcome = UnpackCorrupt();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors.find("kept"), std::string::npos) << outcome.errors;
    EXPECT_EQ(Listing(work), before);
  }
}

// Between the kill and the next run, the user's own entries came back where
// the killed run had put its own. The next run moves none of them, and keeps
// the original it cannot put back until its place is free.
TEST_F(DittoKillTest, LeavesAloneWhatTookThePlaceOfItsEntries) {
  const auto before = Listing(work);
  const fs::path staging = KillMergeWhen(StepParked(kResources / 2));
  ASSERT_FALSE(staging.empty());
  const fs::path added = folder / "Added.app", link = folder / "App.app/Contents/link";
  ASSERT_EQ(files::readFile(added / "Contents/file"), "added");
  ASSERT_EQ(fs::read_symlink(link), "MacOS/game");
  fs::remove_all(added);
  fs::create_directory(added);
  files::writeFile(added / "mine", "my own bundle");
  fs::remove(link);
  files::writeFile(link, "my own file");
  auto expected = before;
  for (const auto& [path, what] : Listing(work)) {
    if (path.starts_with("Game Folder/Added.app") || path == "Game Folder/App.app/Contents/link") {
      expected[path] = what;
    }
  }

  Outcome outcome = UnpackCorrupt();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find(link.string() + " was replaced"), std::string::npos)
      << outcome.errors;
  EXPECT_NE(outcome.errors.find(staging.string() + " is kept"), std::string::npos)
      << outcome.errors;
  EXPECT_EQ(ListingOutsideStaging(), expected);

  fs::remove(link);
  expected["Game Folder/App.app/Contents/link"] = before.at("Game Folder/App.app/Contents/link");
  outcome = UnpackCorrupt();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors.find("kept"), std::string::npos) << outcome.errors;
  EXPECT_EQ(Listing(work), expected);
}

// A record cut off before its line end, as a kill while it is written leaves
// it, was never acted on: here, read whole, it would name keep.txt as an
// entry the run moved in.
TEST_F(DittoKillTest, IgnoresATornLastJournalRecord) {
  const auto before = Listing(work);
  // Killed after its journal was whole.
  const fs::path staging = KillMergeWhen(FirstParked);
  ASSERT_FALSE(staging.empty());
  struct stat st;
  ASSERT_EQ(lstat((folder / "keep.txt").c_str(), &st), 0);
  const fs::path scratch = home.path() / "scratch";
  fs::create_directories(scratch);
  {
    ditto::Journal journal(scratch.string());
    journal.Record({{.kind = ditto::Step::Kind::Added,
                     .path = "keep.txt",
                     .device = st.st_dev,
                     .inode = st.st_ino}});
  }
  ASSERT_EQ(ditto::Journal::Read(FolderAt(scratch).get()).steps.size(), 1u);
  std::string record = files::readFile(scratch / "journal");
  ASSERT_TRUE(record.ends_with('\n'));
  record.pop_back();
  std::ofstream(staging / "journal", std::ios::app) << record;

  Outcome outcome = UnpackCorrupt();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Listing(work), before);
}

// Every field comes back as it went in, a path with a line end and a
// backslash too, and the mark of completion.
TEST(DittoJournal, ReadsBackWhatItRecorded) {
  TempHome home;
  using Kind = ditto::Step::Kind;
  const std::vector<ditto::Step> steps = {
      {.kind = Kind::Added, .path = "a\nb\\c d", .device = 1, .inode = 2},
      {.kind = Kind::Replaced, .path = "x/y", .device = 3, .inode = 4, .aside = "7"},
      {.kind = Kind::Restyled,
       .path = "x",
       .device = 5,
       .inode = 6,
       .mode = 0750,
       .times = {{1600000000, 123456789}, {-1, 999999999}}},
  };
  ditto::Journal journal(home.path().string());
  journal.Record(steps);
  ditto::Journal::Contents read = ditto::Journal::Read(FolderAt(home.path()).get());
  EXPECT_FALSE(read.complete);
  ASSERT_EQ(read.steps.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const ditto::Step &in = steps[i], &out = read.steps[i];
    EXPECT_EQ(out.kind, in.kind) << i;
    EXPECT_EQ(out.path, in.path) << i;
    EXPECT_EQ(out.device, in.device) << i;
    EXPECT_EQ(out.inode, in.inode) << i;
    EXPECT_EQ(out.aside, in.aside) << i;
    EXPECT_EQ(out.mode, in.mode) << i;
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(out.times[t].tv_sec, in.times[t].tv_sec) << i;
      EXPECT_EQ(out.times[t].tv_nsec, in.times[t].tv_nsec) << i;
    }
  }
  journal.Complete();
  EXPECT_TRUE(ditto::Journal::Read(FolderAt(home.path()).get()).complete);
}

}  // namespace
