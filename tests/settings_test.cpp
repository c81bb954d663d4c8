// The launcher's settings file, saved and loaded on real files in a
// temporary HOME.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/App.h"
#include "platform/Exceptions.h"
#include "support/Files.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using files::readFile;
using files::writeFile;

namespace {

// Builds the string straight from byte values, so NULs and bytes above 0x7f keep their exact
// values; bytes({0x00, 0x05, 0x01}) is a three-character string that starts with a NUL.
std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// The message a failed save raises and whySettingsCannotBeSaved returns.
std::string cannotSave(const fs::path& file, int error) {
  // Tests compare the whole text, so the App must format it exactly as "cannot save <path>:
  // <strerror text>".
  return "cannot save " + file.string() + ": " + std::strerror(error);
}

// The names in a folder, sorted.
std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  // directory_iterator lists names in no set order, hence the sort below; it throws if the folder
  // does not exist.
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh TempHome, and every path below is derived from its config() and cache()
// folders, so no test sees files that another test left behind.
class Settings : public ::testing::Test {
 protected:
  fs::path settingsFolder() const { return home.config() / "Quorvane 2"; }
  fs::path settingsFile() const { return settingsFolder() / "settings.bin"; }
  // Whether this folder exists decides the version a load ends with: the tests below expect -1
  // whenever it is missing.
  fs::path gameFolder() const { return home.cache() / "com.quorvane.q2launcher"; }
  void makeGameFolder() const { fs::create_directories(gameFolder()); }
  void writeSettings(const std::string& content) const {
    fs::create_directories(settingsFolder());
    writeFile(settingsFile(), content);
  }
  std::vector<std::string> settingsFolderEntries() const { return entriesOf(settingsFolder()); }

  TempHome home;
};

TEST_F(Settings, AVersionKeepsItsLowSixteenBitsThroughASaveAndALoad) {
  makeGameFolder();
  struct Case {
    platform::int64 saved, loaded;
    bool flag;
  };
  // Only the low sixteen bits are stored, read back as signed: 40000 is 0x9C40, which as a signed
  // value is 40000 - 65536 = -25536; 70000 is 0x11170, which keeps 0x1170 = 4464; 65536 keeps 0.
  for (const Case& c : std::vector<Case>{{40000, -25536, true},
                                         {32768, -32768, false},
                                         {65535, -1, true},
                                         {65536, 0, false},
                                         {70000, 4464, true},
                                         {32767, 32767, false},
                                         {-1, -1, true},
                                         {-32768, -32768, false},
                                         {5, 5, false}}) {
    SCOPED_TRACE(c.saved);
    App writer;
    writer.currentVersion = c.saved;
    writer.isRunningAsAdmin = c.flag;
    writer.saveSettings();

    App reader;
    // The reader starts from values unlike the saved ones, so a match proves the load overwrote
    // both fields.
    reader.currentVersion = 12345;
    reader.isRunningAsAdmin = !c.flag;
    reader.loadSettings();
    EXPECT_EQ(reader.currentVersion, c.loaded);
    EXPECT_EQ(reader.isRunningAsAdmin, c.flag);
  }
}

TEST_F(Settings, AFirstSaveCreatesTheFolderAndAThreeByteFile) {
  // Starting with no config folder at all makes the save create the whole chain of folders.
  ASSERT_FALSE(fs::exists(home.config()));
  App app;
  app.currentVersion = 40000;
  app.isRunningAsAdmin = true;
  app.saveSettings();
  EXPECT_TRUE(fs::is_directory(settingsFolder()));
  // Big-endian version, then the flag as 1.
  EXPECT_EQ(readFile(settingsFile()), bytes({0x9c, 0x40, 0x01}));
  // A single entry shows the save leaves no second file beside the settings.
  EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.bin"});

  // 258 is 0x0102, so it is written as 01 02; false is written as 00.
  app.currentVersion = 258;
  app.isRunningAsAdmin = false;
  app.saveSettings();
  EXPECT_EQ(readFile(settingsFile()), bytes({0x01, 0x02, 0x00}));
  EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.bin"});
}

TEST_F(Settings, ASaveOverALongerFileKeepsItsTailAndItsPermissions) {
  makeGameFolder();
  writeSettings("ABCDEFGHIJ");
  fs::permissions(settingsFile(), fs::perms::owner_read | fs::perms::owner_write);
  App app;
  app.currentVersion = 7;
  app.isRunningAsAdmin = true;
  app.saveSettings();
  // The save overwrites the first three bytes in place and does not truncate, so the old tail
  // "DEFGHIJ" remains after them.
  EXPECT_EQ(readFile(settingsFile()), bytes({0x00, 0x07, 0x01}) + "DEFGHIJ");
  EXPECT_EQ(fs::status(settingsFile()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.bin"});

  App reader;
  reader.loadSettings();
  // A load reads only the first three bytes and ignores anything after them.
  EXPECT_EQ(reader.currentVersion, 7);
  EXPECT_TRUE(reader.isRunningAsAdmin);
}

// With the game folder present and no file, the defaults 0 and false stand, and only the folder is
// created.
TEST_F(Settings, ALoadWithoutAFileKeepsTheDefaultsAndCreatesOnlyTheSettingsFolder) {
  makeGameFolder();
  App app;
  app.loadSettings();
  EXPECT_EQ(app.currentVersion, 0);
  EXPECT_FALSE(app.isRunningAsAdmin);
  EXPECT_TRUE(fs::is_directory(settingsFolder()));
  EXPECT_FALSE(fs::exists(settingsFile()));
}

// The file holds version 5, but because the game folder is missing the load reports -1, while the
// flag is still taken from the file.
TEST_F(Settings, AMissingGameFolderLoadsAsVersionMinusOne) {
  writeSettings(bytes({0x00, 0x05, 0x01}));
  App app;
  app.loadSettings();
  EXPECT_EQ(app.currentVersion, -1);
  EXPECT_TRUE(app.isRunningAsAdmin) << "the flag is kept";
  EXPECT_FALSE(fs::exists(gameFolder())) << "a load never creates the game folder";

  // The -1 is an ordinary version to a later save and load.
  app.saveSettings();
  // -1 keeps its low sixteen bits, 0xffff.
  EXPECT_EQ(readFile(settingsFile()), bytes({0xff, 0xff, 0x01}));
  makeGameFolder();
  App later;
  later.loadSettings();
  EXPECT_EQ(later.currentVersion, -1);

  // With neither folder present, the version still becomes -1, the flag keeps its default, and
  // nothing is created on disk.
  fs::remove_all(settingsFolder());
  fs::remove_all(gameFolder());
  App fresh;
  fresh.loadSettings();
  EXPECT_EQ(fresh.currentVersion, -1);
  EXPECT_FALSE(fresh.isRunningAsAdmin);
  EXPECT_FALSE(fs::exists(settingsFile()));
  EXPECT_FALSE(fs::exists(gameFolder()));
}

TEST_F(Settings, AFileShorterThanARecordLoadsAsNoFileAndTheNextSaveWritesThreeBytes) {
  for (bool withGame : {true, false}) {
    if (withGame) makeGameFolder();
    // Files of 0, 1 and 2 bytes are all too short for the three-byte record.
    for (const std::string& content : {std::string(), bytes({0x01}), bytes({0x00, 0x05})}) {
      SCOPED_TRACE(::testing::Message() << content.size() << " bytes, game folder " << withGame);
      writeSettings(content);
      App app;
      EXPECT_NO_THROW(app.loadSettings());
      EXPECT_EQ(app.currentVersion, withGame ? 0 : -1);
      EXPECT_FALSE(app.isRunningAsAdmin);
      EXPECT_EQ(readFile(settingsFile()), content) << "a load writes nothing";

      // Nothing is read: what the values held before stays, as with no file.
      App holding;
      holding.currentVersion = 99;
      holding.isRunningAsAdmin = true;
      holding.loadSettings();
      // Only the game-folder rule touches the version: 99 survives when the folder exists and
      // becomes -1 when it does not.
      EXPECT_EQ(holding.currentVersion, withGame ? 99 : -1);
      EXPECT_TRUE(holding.isRunningAsAdmin);

      app.saveSettings();
      // The save writes a full record over the short file: 0 gives 00 00 00 and -1 gives ff ff 00.
      EXPECT_EQ(readFile(settingsFile()),
                withGame ? bytes({0x00, 0x00, 0x00}) : bytes({0xff, 0xff, 0x00}));
    }
    // The second pass of the outer loop runs with the game folder removed.
    fs::remove_all(gameFolder());
  }
}

// A link or a special file at the settings' name: the load finds no settings
// and the next save puts a regular file in its place; what it leads to is
// never read or written, and opening a FIFO would block.
TEST_F(Settings, ALinkOrSpecialFileLoadsAsNoSettingsAndASaveReplacesIt) {
  makeGameFolder();
  // Holds version 5 with the flag set, so a load that followed a link here would report 5 instead
  // of 0.
  const fs::path outside = home.path() / "outside.bin";
  struct Case {
    const char* label;
    // False when it cannot be planted here.
    std::function<bool(const fs::path& entry)> plant;
  };
  for (const Case& c : std::vector<Case>{
           {"a link to a file",
            [&](const fs::path& e) {
              fs::create_symlink(outside, e);
              return true;
            }},
           {"a dangling link",
            [&](const fs::path& e) {
              fs::create_symlink(outside.string() + ".missing", e);
              return true;
            }},
           {"a FIFO", [](const fs::path& e) { return mkfifo(e.c_str(), 0600) == 0; }},
           {"a second name of a file",
            [&](const fs::path& e) {
              fs::create_hard_link(outside, e);
              return true;
            }},
           // A copy of /dev/full, which a save written through would fail on.
           {"a device node",
            [](const fs::path& e) { return mknod(e.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0; }},
       }) {
    SCOPED_TRACE(c.label);
    writeFile(outside, bytes({0x00, 0x05, 0x01}));
    fs::create_directories(settingsFolder());
    // Clears the regular file that the previous case's save left; remove does not throw when
    // nothing is there.
    fs::remove(settingsFile());
    // Only the mkfifo and mknod lambdas can return false, and errno then holds their failure.
    if (!c.plant(settingsFile())) {
      // Only the administrator may make a device node.
      if (errno != EPERM) ADD_FAILURE() << "cannot plant: " << std::strerror(errno);
      continue;
    }
    // symlink_status does not follow links, so this records what was planted rather than what it
    // points to.
    const fs::file_type planted = fs::symlink_status(settingsFile()).type();

    App app;
    app.loadSettings();
    EXPECT_EQ(app.currentVersion, 0);
    EXPECT_FALSE(app.isRunningAsAdmin);
    // An empty answer means the probe expects the save to succeed.
    EXPECT_EQ(app.whySettingsCannotBeSaved(), "");
    EXPECT_EQ(fs::symlink_status(settingsFile()).type(), planted) << "the probe changes nothing";
    EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.bin"});

    app.currentVersion = 9;
    app.isRunningAsAdmin = true;
    app.saveSettings();
    EXPECT_EQ(fs::symlink_status(settingsFile()).type(), fs::file_type::regular);
    EXPECT_EQ(fs::hard_link_count(settingsFile()), 1u);
    EXPECT_EQ(readFile(settingsFile()), bytes({0x00, 0x09, 0x01}));
    EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.bin"});
    EXPECT_EQ(readFile(outside), bytes({0x00, 0x05, 0x01}));
    // A dangling link's target must not be created by the save.
    EXPECT_FALSE(fs::exists(outside.string() + ".missing"));
  }
}

TEST_F(Settings, AFolderAtTheSettingsNameRaisesIOException) {
  // No game folder: a load that went on to its last step would give -1.
  fs::create_directories(settingsFile());
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "load");
    App app;
    app.currentVersion = 3;
    try {
      // The same folder makes both calls fail; each pass starts with a new App holding version 3.
      save ? app.saveSettings() : app.loadSettings();
      ADD_FAILURE() << "raised nothing";
    } catch (const platform::IOException& e) {
      EXPECT_EQ(e.ErrorNumber(), EISDIR);
      if (save) {
        EXPECT_EQ(e.what(), cannotSave(settingsFile(), EISDIR));
      }
    }
    EXPECT_EQ(app.currentVersion, 3) << "the game-folder rule does not run after a failure";
  }
  // The probe reports the same error as text without throwing.
  EXPECT_EQ(App().whySettingsCannotBeSaved(), cannotSave(settingsFile(), EISDIR));
  EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.bin"});
  // The folder stays empty, so neither the load nor the save created anything inside it.
  EXPECT_TRUE(fs::is_empty(settingsFile()));
}

// Root writes through permissions, so a folder or file the save may not
// change is made immutable or append-only, which binds root as well. The
// flags are cleared in TearDown, which runs after a failed assertion too, so
// that the temporary HOME can be removed.
class UnwritableSettings : public Settings {
 protected:
  // Tries the immutable flag on a scratch file first, and skips the test when the file system
  // lacks it; any other error fails the test here.
  void SetUp() override {
    const fs::path probe = home.path() / "attribute-probe";
    writeFile(probe, "");
    const int error = setFlags(probe, FS_IMMUTABLE_FL);
    // The probe stays in flagged_, so TearDown clears its flags a second time, which does no harm.
    if (error == 0) setFlags(probe, 0);
    if (error == ENOTTY || error == EOPNOTSUPP) {
      GTEST_SKIP() << "the file system of " << home.path()
                   << " has no immutable attribute (chattr +i): " << std::strerror(error);
    }
    ASSERT_EQ(error, 0) << "chattr +i: " << std::strerror(error);
  }

  void TearDown() override { clearFlags(); }

  // Also called between cases, so each case starts unlocked and the folder can be removed.
  void clearFlags() {
    for (const fs::path& path : flagged_) setFlags(path, 0);
    flagged_.clear();
  }

  // As chattr sets them: FS_IMMUTABLE_FL, FS_APPEND_FL, or 0 for none.
  int setFlags(const fs::path& path, int flags) {
    // O_RDONLY is enough for FS_IOC_SETFLAGS and also works on folders; O_NONBLOCK keeps the open
    // from waiting on a special file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // FS_IOC_SETFLAGS replaces the whole flag word, so passing 0 clears every flag that was set.
    const int result = ioctl(fd, FS_IOC_SETFLAGS, &flags);
    const int error = result == 0 ? 0 : errno;
    close(fd);
    // Only flags that were actually set are recorded for clearing; clearing itself is not
    // recorded.
    if (flags && !error) flagged_.push_back(path);
    return error;
  }

 private:
  std::vector<fs::path> flagged_;
};

TEST_F(UnwritableSettings, ASaveThatCannotBeMadeChangesNothingAndIsFoundBeforehand) {
  makeGameFolder();
  const std::string record = bytes({0x00, 0x05, 0x01});
  struct Case {
    const char* label;
    fs::path locked;
    int flag;        // 0: a plain file takes the place of the folder at locked
    fs::path named;  // the path the message names
    int error;
  };
  for (const Case& c : std::vector<Case>{
           {"an immutable settings folder", settingsFolder(), FS_IMMUTABLE_FL, settingsFile(),
            EPERM},
           {"an immutable settings file", settingsFile(), FS_IMMUTABLE_FL, settingsFile(), EPERM},
           // New files can be made there, but none renamed over or removed.
           {"an append-only settings folder", settingsFolder(), FS_APPEND_FL, settingsFile(),
            EPERM},
           {"a plain file in place of ~/.config", home.config(), 0,
            home.config() / "Quorvane 2" / "settings.bin", ENOTDIR},
       }) {
    SCOPED_TRACE(c.label);
    writeSettings(record);
    // With flag 0, all of ~/.config becomes a regular file, so looking up any path through it
    // fails with ENOTDIR.
    if (c.flag) {
      ASSERT_EQ(setFlags(c.locked, c.flag), 0);
    } else {
      fs::remove_all(c.locked);
      writeFile(c.locked, "not a folder");
    }
    const fs::path parent = c.named.parent_path();
    // In the ENOTDIR case the named file's parent lies under a regular file and is no directory,
    // so only the locked file's content can be checked.
    const bool inAFolder = fs::is_directory(parent);
    const std::vector<std::string> before =
        inAFolder ? entriesOf(parent) : std::vector<std::string>{};

    App app;
    // The probe and the failed save must report the same text.
    const std::string expected = cannotSave(c.named, c.error);
    EXPECT_EQ(app.whySettingsCannotBeSaved(), expected);
    app.currentVersion = 6;
    try {
      app.saveSettings();
      ADD_FAILURE() << "the save raised nothing";
    } catch (const platform::IOException& e) {
      EXPECT_EQ(e.ErrorNumber(), c.error);
      EXPECT_EQ(e.what(), expected);
    }
    if (inAFolder) {
      // An unchanged list of names shows no temporary or partly written file was left behind.
      EXPECT_EQ(entriesOf(parent), before) << "nothing is left behind";
      EXPECT_EQ(readFile(c.named), record);
    } else {
      EXPECT_EQ(readFile(c.locked), "not a folder");
    }
    // Flags must be cleared first: remove_all cannot delete an immutable or append-only entry.
    clearFlags();
    fs::remove_all(home.config());
  }

  writeSettings(record);
  // Once nothing is locked, the probe returns empty again, so it reflects the current state rather
  // than an earlier failure.
  EXPECT_EQ(App().whySettingsCannotBeSaved(), "");
  EXPECT_EQ(readFile(settingsFile()), record);
  EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.bin"});
}

// What a probe and a save find in a settings folder that is a small tmpfs of
// its own, mounted in a child's private mount namespace, which ends with it.
struct MountedOutcome {
  int status = -1;  // the child's exit status; 90 when it could not mount
  std::string why, saveError, record;
  std::string entries;  // the folder's names afterwards, sorted, each followed by '/'
};

enum class Mounted { Roomy, Full, ReadOnly };

// Writes 4096-byte blocks until a write fails, which on the 64k tmpfs means it is full; if open
// fails, nothing is written.
void fillUp(const fs::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::string block(4096, 'z');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) close(fd);
}

// A child process mounts the tmpfs and runs the probe and the save, then sends back four
// length-prefixed fields over a pipe. Its exit status gives the outcome: 90 means the mount
// failed, 91 the read-only remount failed, 92 something threw, 93 the report was cut short, and 0
// means the report is complete. The parent reads until end of file, waits for the child, then
// parses the fields.
MountedOutcome saveOnAMount(const fs::path& folder, const std::string& record, Mounted how) {
  int out[2];
  // If the pipe fails, the default outcome is returned, with status -1 and empty fields.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // Making / recursively private stops the tmpfs mount from propagating back into the parent's
    // namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
      // _exit skips atexit handlers and stdio flushing, so the child does not run the test
      // framework's exit work.
      _exit(90);
    }
    std::string report;
    // Each field as its length, a colon and its bytes: the record holds NULs.
    auto field = [&](const std::string& value) {
      report += std::to_string(value.size()) + ':' + value;
    };
    try {
      writeFile(folder / "settings.bin", record);
      if (how == Mounted::Full) fillUp(folder / "filler");
      if (how == Mounted::ReadOnly &&
          mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        _exit(91);
      }
      App app;
      field(app.whySettingsCannotBeSaved());
      app.currentVersion = 6;
      std::string saveError;
      try {
        app.saveSettings();
      } catch (const platform::IOException& e) {
        saveError = e.what();
      }
      field(saveError);
      field(readFile(folder / "settings.bin"));
      std::string names;
      for (const std::string& name : entriesOf(folder)) names += name + '/';
      field(names);
    } catch (...) {
      _exit(92);
    }
    const bool sent = write(out[1], report.data(), report.size()) == ssize_t(report.size());
    _exit(sent ? 0 : 93);
  }
  // The parent closes its write end so that read returns 0 once the child exits.
  close(out[1]);
  std::string report;
  char buffer[4096];
  // A return of 0 means end of file; EINTR is retried, and any other error stops reading.
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) report.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(out[0]);
  MountedOutcome outcome;
  int status = 0;
  // A failed fork (-1) or an abnormal exit leaves the status at -1.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  std::vector<std::string> fields;
  // Each field is a decimal length, a colon, then that many bytes, so colons and NULs inside a
  // value are safe; for example "0:0:3:" plus three record bytes plus "13:settings.bin/" gives "",
  // "", the record, and "settings.bin/".
  for (std::size_t from = 0, colon; (colon = report.find(':', from)) != std::string::npos;) {
    const std::size_t length = std::stoul(report.substr(from, colon - from));
    fields.push_back(report.substr(colon + 1, length));
    from = colon + 1 + length;
  }
  // Any other number of fields leaves all four strings empty.
  if (fields.size() == 4) {
    outcome.why = fields[0];
    outcome.saveError = fields[1];
    outcome.record = fields[2];
    outcome.entries = fields[3];
  }
  return outcome;
}

TEST_F(Settings, AFullOrReadOnlyFileSystemIsFoundBeforehandAndChangesNothing) {
  const std::string record = bytes({0x00, 0x05, 0x01});
  struct Case {
    const char* label;
    Mounted how;
    int error;  // 0: the save succeeds
    const char* entries;
  };
  for (const Case& c : std::vector<Case>{
           {"room left", Mounted::Roomy, 0, "settings.bin/"},
           {"a full file system", Mounted::Full, ENOSPC, "filler/settings.bin/"},
           {"a read-only mount", Mounted::ReadOnly, EROFS, "settings.bin/"},
       }) {
    SCOPED_TRACE(c.label);
    // The mount needs an existing folder to mount over.
    fs::create_directories(settingsFolder());
    const MountedOutcome outcome = saveOnAMount(settingsFolder(), record, c.how);
    // GTEST_SKIP ends the whole test, not just this case.
    if (outcome.status == 90) {
      GTEST_SKIP() << "needs root: it mounts a small tmpfs in a private mount namespace, "
                      "which this process may not";
    }
    ASSERT_EQ(outcome.status, 0);
    const std::string expected = c.error ? cannotSave(settingsFile(), c.error) : "";
    EXPECT_EQ(outcome.why, expected);
    EXPECT_EQ(outcome.saveError, expected);
    // A successful save writes version 6 with the default flag false; a failed one leaves the
    // original record in place.
    EXPECT_EQ(outcome.record, c.error ? record : bytes({0x00, 0x06, 0x00}));
    EXPECT_EQ(outcome.entries, c.entries) << "nothing is left behind";
    // After the child exits, its namespace is gone, and the files it wrote on the tmpfs go with
    // it.
    EXPECT_TRUE(fs::is_empty(settingsFolder())) << "the mount stayed in the child's namespace";
  }
}

TEST_F(Settings, NoHomeRaisesNilObjectException) {
  // With HOME unset, both a load and a save throw NilObjectException.
  unsetenv("HOME");
  App app;
  EXPECT_THROW(app.loadSettings(), platform::NilObjectException);
  EXPECT_THROW(app.saveSettings(), platform::NilObjectException);
}

}  // namespace
