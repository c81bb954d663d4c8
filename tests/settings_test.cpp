// The launcher's settings file, saved and loaded on real files in a
// temporary HOME.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/App.h"
#include "platform/Exceptions.h"
#include "support/Launchables.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using launchables::readFile;
using launchables::writeFile;

namespace {

std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

class Settings : public ::testing::Test {
 protected:
  fs::path settingsFolder() const { return home.config() / "Quorvane 2"; }
  fs::path settingsFile() const { return settingsFolder() / "settings.bin"; }
  fs::path gameFolder() const { return home.cache() / "com.quorvane.q2launcher"; }
  void makeGameFolder() const { fs::create_directories(gameFolder()); }
  void writeSettings(const std::string& content) const {
    fs::create_directories(settingsFolder());
    writeFile(settingsFile(), content);
  }

  TempHome home;
};

TEST_F(Settings, AVersionKeepsItsLowSixteenBitsThroughASaveAndALoad) {
  makeGameFolder();
  struct Case {
    platform::int64 saved, loaded;
    bool flag;
  };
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
    reader.currentVersion = 12345;
    reader.isRunningAsAdmin = !c.flag;
    reader.loadSettings();
    EXPECT_EQ(reader.currentVersion, c.loaded);
    EXPECT_EQ(reader.isRunningAsAdmin, c.flag);
  }
}

TEST_F(Settings, AFirstSaveCreatesTheFolderAndAThreeByteFile) {
  ASSERT_FALSE(fs::exists(home.config()));
  App app;
  app.currentVersion = 40000;
  app.isRunningAsAdmin = true;
  app.saveSettings();
  EXPECT_TRUE(fs::is_directory(settingsFolder()));
  // Big-endian version, then the flag as 1.
  EXPECT_EQ(readFile(settingsFile()), bytes({0x9c, 0x40, 0x01}));

  app.currentVersion = 258;
  app.isRunningAsAdmin = false;
  app.saveSettings();
  EXPECT_EQ(readFile(settingsFile()), bytes({0x01, 0x02, 0x00}));
}

TEST_F(Settings, ASaveOverALongerFileKeepsItsTail) {
  makeGameFolder();
  writeSettings("ABCDEFGHIJ");
  App app;
  app.currentVersion = 7;
  app.isRunningAsAdmin = true;
  app.saveSettings();
  EXPECT_EQ(readFile(settingsFile()), bytes({0x00, 0x07, 0x01}) + "DEFGHIJ");

  App reader;
  reader.loadSettings();
  EXPECT_EQ(reader.currentVersion, 7);
  EXPECT_TRUE(reader.isRunningAsAdmin);
}

TEST_F(Settings, ALoadWithoutAFileKeepsTheDefaultsAndCreatesOnlyTheSettingsFolder) {
  makeGameFolder();
  App app;
  app.loadSettings();
  EXPECT_EQ(app.currentVersion, 0);
  EXPECT_FALSE(app.isRunningAsAdmin);
  EXPECT_TRUE(fs::is_directory(settingsFolder()));
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(Settings, AMissingGameFolderLoadsAsVersionMinusOne) {
  writeSettings(bytes({0x00, 0x05, 0x01}));
  App app;
  app.loadSettings();
  EXPECT_EQ(app.currentVersion, -1);
  EXPECT_TRUE(app.isRunningAsAdmin) << "the flag is kept";
  EXPECT_FALSE(fs::exists(gameFolder())) << "a load never creates the game folder";

  // The -1 is an ordinary version to a later save and load.
  app.saveSettings();
  EXPECT_EQ(readFile(settingsFile()), bytes({0xff, 0xff, 0x01}));
  makeGameFolder();
  App later;
  later.loadSettings();
  EXPECT_EQ(later.currentVersion, -1);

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
      EXPECT_EQ(holding.currentVersion, withGame ? 99 : -1);
      EXPECT_TRUE(holding.isRunningAsAdmin);

      app.saveSettings();
      EXPECT_EQ(readFile(settingsFile()),
                withGame ? bytes({0x00, 0x00, 0x00}) : bytes({0xff, 0xff, 0x00}));
    }
    fs::remove_all(gameFolder());
  }
}

// A link or a special file at the settings' name: the load finds no settings
// and the next save puts a regular file in its place; what it leads to is
// never read or written.
TEST_F(Settings, ALinkOrSpecialFileLoadsAsNoSettingsAndASaveReplacesIt) {
  makeGameFolder();
  const fs::path outside = home.path() / "outside.bin";
  struct Case {
    const char* label;
    void (*plant)(const fs::path& entry, const fs::path& outside);
  };
  for (const Case& c : std::vector<Case>{
           {"a link to a file",
            [](const fs::path&e, const fs::path&o) { fs::create_symlink(o, e); }},
           {"a dangling link",
            [](const fs::path&e, const fs::path&o) {
              fs::create_symlink(o.string() + ".missing", e);
            }},
           {"a FIFO",
            [](const fs::path&e, const fs::path&) { ASSERT_EQ(mkfifo(e.c_str(), 0600), 0); }},
           {"a second name of a file",
            [](const fs::path&e, const fs::path&o) { fs::create_hard_link(o, e); }},
       }) {
    SCOPED_TRACE(c.label);
    writeFile(outside, bytes({0x00, 0x05, 0x01}));
    fs::create_directories(settingsFolder());
    fs::remove(settingsFile());
    c.plant(settingsFile(), outside);

    App app;
    app.loadSettings();
    EXPECT_EQ(app.currentVersion, 0);
    EXPECT_FALSE(app.isRunningAsAdmin);

    app.currentVersion = 9;
    app.isRunningAsAdmin = true;
    app.saveSettings();
    EXPECT_EQ(fs::symlink_status(settingsFile()).type(), fs::file_type::regular);
    EXPECT_EQ(readFile(settingsFile()), bytes({0x00, 0x09, 0x01}));
    EXPECT_EQ(readFile(outside), bytes({0x00, 0x05, 0x01}));
    EXPECT_FALSE(fs::exists(outside.string() + ".missing"));
  }
}

TEST_F(Settings, ASettingsEntryThatCannotBeOpenedRaisesIOException) {
  // No game folder: a load that went on to its last step would give -1.
  struct Case {
    const char* label;
    void (*make)(const fs::path& entry);
    int error;
  };
  for (const Case& c : std::vector<Case>{
           {"a folder", [](const fs::path& e) { fs::create_directory(e); }, EISDIR},
       }) {
    SCOPED_TRACE(c.label);
    fs::create_directories(settingsFolder());
    c.make(settingsFile());
    for (bool save : {false, true}) {
      App app;
      app.currentVersion = 3;
      try {
        save ? app.saveSettings() : app.loadSettings();
        ADD_FAILURE() << (save ? "save" : "load") << " raised nothing";
      } catch (const platform::IOException& e) {
        EXPECT_EQ(e.ErrorNumber(), c.error);
      }
      EXPECT_EQ(app.currentVersion, 3) << "the game-folder rule does not run after a failure";
    }
    fs::remove(settingsFile());
  }
}

TEST_F(Settings, NoHomeRaisesNilObjectException) {
  unsetenv("HOME");
  App app;
  EXPECT_THROW(app.loadSettings(), platform::NilObjectException);
  EXPECT_THROW(app.saveSettings(), platform::NilObjectException);
}

}  // namespace
