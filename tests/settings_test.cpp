// The launcher's settings file, saved and loaded on real files in a
// temporary HOME.

#include <gtest/gtest.h>
#include <stdlib.h>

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

TEST_F(Settings, AShortFileLoadsWithZerosForWhatIsMissing) {
  makeGameFolder();
  struct Case {
    std::string content;
    platform::int64 version;
  };
  for (const Case& c : std::vector<Case>{{"", 0}, {bytes({0x01}), 256}, {bytes({0x00, 0x05}), 5}}) {
    SCOPED_TRACE(c.content.size());
    writeSettings(c.content);
    App app;
    app.currentVersion = 99;
    app.isRunningAsAdmin = true;
    EXPECT_NO_THROW(app.loadSettings());
    EXPECT_EQ(app.currentVersion, c.version);
    EXPECT_FALSE(app.isRunningAsAdmin);
    EXPECT_EQ(fs::file_size(settingsFile()), c.content.size()) << "a load writes nothing";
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
           {"a dangling link",
            [](const fs::path& e) { fs::create_symlink("/nonexistent/settings", e); }, ENOENT},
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
