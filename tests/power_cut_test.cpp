// A power cut after an update, on a real ext4 file system. HOME (the
// settings and the game folder with it) is an ext4 image mounted on a loop
// device in a mount namespace of its own; the update runs through the real
// launcher, and the file system is then shut down the way a cut leaves it:
// whatever had not reached the disk is lost. Mounted again, the journal
// replayed, every start must run a whole game, whichever version the server
// announces.

#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/UpdateFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;
using Tree = std::map<std::string, std::string>;

// ext4's shutdown request; with this flag not even the journal is flushed,
// so the disk keeps only what had already reached it.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutdownNoLogFlush = 0x2;

// The sample game with thousands of data files besides, tens of megabytes
// that take seconds to reach the disk. Each file names its path and version,
// so that a file of the other version or out of place is told apart.
std::vector<sample::Entry> bigBundle(int version) {
  std::vector<sample::Entry> entries = sample::GameBundle(version);
  const std::string data = "Quorvane 2.app/Contents/Resources/data/";
  entries.push_back({data, AE_IFDIR, 0755, ""});
  for (int zone = 0; zone < 40; ++zone) {
    const std::string folder = data + "zone" + std::to_string(zone) + "/";
    entries.push_back({folder, AE_IFDIR, 0755, ""});
    for (int item = 0; item < 60; ++item) {
      const std::string path = folder + "item" + std::to_string(item) + ".dat";
      const std::string line = path + " of version " + std::to_string(version) + "\n";
      const std::size_t size = 4096 * (1 + (zone + item) % 8);
      std::string contents;
      while (contents.size() < size) contents += line;
      contents.resize(size);
      entries.push_back({path, AE_IFREG, 0644, std::move(contents)});
    }
  }
  return entries;
}

// How a bundle found differs from the one expected, counted, with the first
// difference as an example; "" when it is the same.
std::string differences(const Tree& expected, const Tree& found) {
  std::size_t missing = 0, emptied = 0, otherwise = 0, unexpected = 0;
  std::string example;
  const auto note = [&](std::size_t& count, const std::string& what) {
    if (count++ == 0 && example.empty()) example = what;
  };
  for (const auto& [path, entry] : expected) {
    auto it = found.find(path);
    if (it == found.end()) {
      note(missing, path + " is missing");
    } else if (it->second != entry) {
      // A file is "f <mode> <contents>": an empty one ends in the space.
      if (it->second.starts_with("f ") && it->second.ends_with(" ")) {
        note(emptied, path + " is empty");
      } else {
        note(otherwise, path + " holds " + it->second.substr(0, 60));
      }
    }
  }
  for (const auto& [path, entry] : found) {
    if (!expected.contains(path)) note(unexpected, path + " is not in the archive");
  }
  if (example.empty()) return "";
  return "of " + std::to_string(expected.size()) + " entries " + std::to_string(missing) +
         " missing, " + std::to_string(emptied) + " empty, " + std::to_string(otherwise) +
         " different, and " + std::to_string(unexpected) + " not in the archive; e.g. " + example;
}

// Opens path and hands its descriptor to sync (fdatasync, syncfs); 0 or the
// errno of the step that failed.
int onDisk(const fs::path& path, int (*sync)(int)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = sync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The cut: ext4 drops from here on whatever it had not written.
int shutDown(const fs::path& mountPoint) {
  const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::uint32_t flags = kShutdownNoLogFlush;
  const int error = ::ioctl(fd, kExt4Shutdown, &flags) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// An ext4 image mounted at a folder in a private mount namespace, held by a
// shell that unmounts it when told to, or when the test's end closes its
// input: no mount outlives the test, nor leaks out of the namespace. The
// test reaches the files through the holder's root in /proc, which shows
// its namespace; the launcher runs in the namespace through nsenter.
class LoopMount {
 public:
  LoopMount(const fs::path& image, const fs::path& at) {
    // A game the launcher started may still be running from the bundle: the
    // unmount waits for it, within bounds.
    static const QString kHold =
        "mount -o loop \"$0\" \"$1\" || exit 90\n"
        "echo mounted\n"
        "read -r line\n"
        "tries=0\n"
        "until umount \"$1\"; do\n"
        "  tries=$((tries + 1)); [ $tries -lt 200 ] || exit 91\n"
        "  sleep 0.05\n"
        "done\n";
    holder_.start("unshare",
                  {"--mount", "--propagation", "private", "sh", "-c", kHold,
                   QString::fromStdString(image.string()), QString::fromStdString(at.string())});
    QByteArray said;
    while (!said.contains("mounted\n") && holder_.waitForReadyRead(30000)) {
      said += holder_.readAllStandardOutput();
    }
    mounted_ = said.contains("mounted\n");
  }
  ~LoopMount() { unmount(); }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool mounted() const { return mounted_; }
  // What the holder said on its standard error, or why it did not start.
  std::string failure() {
    if (holder_.error() == QProcess::FailedToStart)
      return "unshare: " + holder_.errorString().toStdString();
    return holder_.readAllStandardError().toStdString();
  }
  fs::path inside(const fs::path& path) const {
    return fs::path("/proc") / std::to_string(holder_.processId()) / "root" / path.relative_path();
  }
  QStringList wrapper() const {
    return {"nsenter", "--target", QString::number(holder_.processId()), "--mount", "--"};
  }
  // The holder's status once it has unmounted: 0 when the unmount succeeded.
  int unmount() {
    if (holder_.state() != QProcess::NotRunning) {
      holder_.closeWriteChannel();
      if (!holder_.waitForFinished(30000)) {
        holder_.kill();
        holder_.waitForFinished();
      }
    }
    return holder_.exitStatus() == QProcess::NormalExit ? holder_.exitCode() : -1;
  }

 private:
  QProcess holder_;
  bool mounted_ = false;
};

struct CutCase {
  const char* name;
  std::chrono::seconds delay;  // from the launcher's end to the cut
  bool recordFirst;            // settings.bin alone reaches the disk just before the cut
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class PowerCut : public UpdateTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  struct Release {
    std::string archive;
    Tree tree;
  };
  // Packing takes a while: each version once per process.
  static const Release& release(int version) {
    static std::map<int, Release> made;
    auto it = made.find(version);
    if (it == made.end()) {
      const std::vector<sample::Entry> entries = bigBundle(version);
      it = made.emplace(version, Release{zip::Archive(entries), treeOf(entries)}).first;
    }
    return it->second;
  }

  void announce(int version) {
    server_.Route("/qv2/updates/version.txt", loopback::Response(200, std::to_string(version)));
    server_.Route("/qv2/updates/quorvane2_mac.zip",
                  loopback::Response(200, release(version).archive));
  }
  // The game's run log once a run has written to it; "" when none comes.
  std::string firstRun(const LoopMount& mount) {
    const fs::path home = mount.inside(home_.path());
    std::string runs;
    WaitUntil([&] { return !(runs = sample::GameRuns(home)).empty(); });
    return runs;
  }
  // The record, the game folder and the bundle as a start finds them.
  std::string state(const LoopMount& mount) {
    std::optional<Settings> record = settingsAt(mount.inside(settingsFile()));
    std::string text = record ? "recorded " + std::to_string(record->version) : "no record";
    text += "; game folder:";
    if (fs::exists(mount.inside(gameFolder()))) {
      for (const std::string& name : gameFolderEntriesAt(mount.inside(gameFolder())))
        text += " " + name;
    }
    const Tree found = bundleAt(mount.inside(bundle()));
    for (int version : {7, 8}) {
      const std::string off = differences(release(version).tree, found);
      text += "; bundle against " + std::to_string(version) + ": " + (off.empty() ? "whole" : off);
    }
    return text;
  }
};

TEST_P(PowerCut, EveryStartAfterwardsRunsAWholeGameOfTheAnnouncedVersion) {
  const CutCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it mounts an ext4 image on a loop device";
  if (!fs::exists("/dev/loop-control"))
    GTEST_SKIP() << "no loop devices: /dev/loop-control is missing";

  const fs::path image = home_.path().parent_path() / "ext4.img";
  std::ofstream(image).close();
  fs::resize_file(image, 512 << 20);
  QProcess mkfs;
  mkfs.start("mkfs.ext4", {"-q", "-F", QString::fromStdString(image.string())});
  if (!mkfs.waitForStarted()) GTEST_SKIP() << "mkfs.ext4 is missing (Debian package e2fsprogs)";
  ASSERT_TRUE(mkfs.waitForFinished(60000));
  ASSERT_EQ(mkfs.exitCode(), 0) << mkfs.readAllStandardError().toStdString();

  std::optional<LoopMount> mount(std::in_place, image, home_.path());
  if (!mount->mounted()) {
    GTEST_SKIP() << "cannot mount a loop device in a private mount namespace here: "
                 << mount->failure();
  }

  // Version 7, installed by the launcher, has long been on disk.
  announce(7);
  Outcome install = launch("granted", -1, std::nullopt, {}, mount->wrapper());
  ASSERT_EQ(install.status, 0) << install.err;
  ASSERT_EQ(firstRun(*mount), "7\n") << install.err;
  ASSERT_EQ(onDisk(mount->inside(home_.path()), ::syncfs), 0);

  announce(8);
  Outcome update = launch("granted", -1, std::nullopt, {}, mount->wrapper());
  ASSERT_EQ(update.status, 0) << update.err;
  ASSERT_NE(update.out.find("Launching New Version"), std::string::npos) << update.out;
  // The moment of the cut is the scenario; nothing is written or synced
  // from the update to the cut but what the case asks for.
  std::this_thread::sleep_for(c.delay);
  if (c.recordFirst) {
    ASSERT_EQ(onDisk(mount->inside(settingsFile()), ::fdatasync), 0);
  }
  const int cut = shutDown(mount->inside(home_.path()));
  ASSERT_EQ(cut, 0) << "the shutdown request failed: " << std::strerror(cut);
  ASSERT_EQ(mount->unmount(), 0) << mount->failure();

  mount.reset();

  // Each version is announced to the first start after the cut, on a copy
  // of the disk as the cut left it; mounting it replays its journal.
  for (int announced : {7, 8}) {
    const fs::path disk = image.string() + "." + std::to_string(announced);
    QProcess copy;
    copy.start("cp", {"--sparse=always", QString::fromStdString(image.string()),
                      QString::fromStdString(disk.string())});
    ASSERT_TRUE(copy.waitForFinished(60000) && copy.exitCode() == 0)
        << copy.readAllStandardError().toStdString();
    mount.emplace(disk, home_.path());
    ASSERT_TRUE(mount->mounted()) << "mounting again after the cut: " << mount->failure();
    SCOPED_TRACE("announcing " + std::to_string(announced) + "; after the cut: " + state(*mount));
    // The log of the runs before the cut is no concern here.
    fs::remove(mount->inside(home_.path() / "game-runs"));
    announce(announced);
    Outcome run = launch("granted", -1, std::nullopt, {}, mount->wrapper());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(firstRun(*mount), std::to_string(announced) + "\n") << run.err;
    EXPECT_EQ(differences(release(announced).tree, bundleAt(mount->inside(bundle()))), "");
    EXPECT_EQ(mount->unmount(), 0) << mount->failure();
  }
}

INSTANTIATE_TEST_SUITE_P(Ext4, PowerCut,
                         ::testing::Values(CutCase{"at_once", 0s, false},
                                           CutCase{"after_2_s", 2s, false},
                                           CutCase{"after_8_s", 8s, false},
                                           CutCase{"record_on_disk_first_after_2_s", 2s, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
