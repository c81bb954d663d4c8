// Settling the game folder at a start, over every state a cut-short
// installation or a stranger can leave it in, with real bundles.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/App.h"
#include "platform/Runtime.h"
#include "support/Files.h"
#include "support/Launchables.h"
#include "support/TempHome.h"
#include "updater/InstallTransaction.h"

namespace fs = std::filesystem;

namespace {

// The bundle name that settling leaves or restores; each case's `entries` and the test's version
// check look under it, and a link case plants a bundle of the same name in `outside`.
constexpr const char* kBundle = "Quorvane 2.app";

// A bundle that starts, carrying its version in Contents/Resources/version.
void game(const fs::path& folder, const std::string& name, int version) {
  // The version is written as plain decimal text, so version 7 reads back as "7", the string a
  // case's `inPlace` is compared with to tell which bundle ended up at the name.
  launchables::makeBundle(folder, name, "Quorvane 2");
  fs::create_directories(folder / name / "Contents" / "Resources");
  files::writeFile(folder / name / "Contents" / "Resources" / "version", std::to_string(version));
}
// The same bundle without its program.
void brokenGame(const fs::path& folder, const std::string& name, int version) {
  game(folder, name, version);
  // Only the program under Contents/MacOS is removed; the version file stays, so a case can still
  // tell which broken bundle remained.
  fs::remove(folder / name / "Contents" / "MacOS" / "Quorvane 2");
}

// One state of the game folder, with what settleGameFolder must leave behind.
struct SettleCase {
  const char* name;
  // Lays out the game folder (created empty) and, beside it, the folder `outside`.
  std::function<void(const fs::path& gameFolder, const fs::path& outside)> layout;
  std::vector<std::string> entries;    // the game folder's afterwards, sorted
  // nullopt: nothing at all, not even a link, may remain at the bundle name.
  std::optional<std::string> inPlace;  // the version of the bundle at the bundle name
  platform::int64 version;             // the installed version afterwards
};

// gtest calls this to print a parameter, so a failing case is shown by its name.
void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class Settling : public ::testing::TestWithParam<SettleCase> {
 protected:
  void SetUp() override {
    // settleGameFolder's effect is read back through app_->currentVersion, so the object is
    // registered before each case and unregistered in TearDown.
    app_ = platform::New<App>();
    platform::RuntimeRegisterAppObject(app_);
  }
  void TearDown() override { platform::RuntimeRegisterAppObject(nullptr); }

  fs::path gameFolder() const { return home_.cache() / "com.quorvane.q2launcher"; }
  fs::path outside() const { return home_.path() / "outside"; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // Hidden entries such as ".ditto-aside-7" are listed too; only file names are kept and sorted,
    // to compare with a case's sorted `entries`.
    for (const auto& e : fs::directory_iterator(gameFolder())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempHome home_;
  platform::Ref<App> app_;
};

TEST_P(Settling, PutsBackOnlyAWholeRecordedGameAndRemovesEveryOtherAside) {
  // The settings record version 7.
  app_->currentVersion = 7;
  app_->saveSettings();
  // Reset after saving, so the version checked afterwards comes from settleGameFolder and not from
  // this setup.
  app_->currentVersion = 0;
  fs::create_directories(gameFolder());
  fs::create_directories(outside());
  GetParam().layout(gameFolder(), outside());

  // Every layout, broken ones included, is expected to settle with an empty result.
  EXPECT_EQ(settleGameFolder(), "");
  EXPECT_EQ(app_->currentVersion, GetParam().version);
  EXPECT_EQ(entries(), GetParam().entries);
  const fs::path version = gameFolder() / kBundle / "Contents" / "Resources" / "version";
  if (GetParam().inPlace) {
    EXPECT_EQ(files::readFile(version), *GetParam().inPlace);
  } else {
    // symlink_status, so a link left at the bundle name counts as present even when it leads
    // nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(gameFolder() / kBundle)));
  }
  // What a link leads to is never touched.
  if (fs::exists(outside() / kBundle)) {
    EXPECT_TRUE(fs::exists(outside() / kBundle / "Contents" / "MacOS" / "Quorvane 2"));
    EXPECT_EQ(files::readFile(outside() / kBundle / "Contents" / "Resources" / "version"), "9");
  }
}

const std::vector<std::string> kJustTheBundle{kBundle};
const std::vector<std::string> kNothing{};

INSTANTIATE_TEST_SUITE_P(
    FolderStates, Settling,
    ::testing::Values(
        SettleCase{"installed_game_alone", [](auto& f, auto&) { game(f, kBundle, 7); },
                   kJustTheBundle, "7", 7},
        SettleCase{"nothing_installed", [](auto&, auto&) {}, kNothing, std::nullopt, 7},
        SettleCase{"recorded_aside_and_the_new_bundle",
                   [](auto& f, auto&) {
                     // The aside matches the recorded 7, so it replaces the whole newer bundle 8,
                     // which disappears.
                     game(f, ".ditto-aside-7", 7);
                     game(f, kBundle, 8);
                   },
                   kJustTheBundle, "7", 7},
        SettleCase{"recorded_aside_alone", [](auto& f, auto&) { game(f, ".ditto-aside-7", 7); },
                   kJustTheBundle, "7", 7},
        SettleCase{"recorded_aside_and_a_broken_bundle",
                   [](auto& f, auto&) {
                     game(f, ".ditto-aside-7", 7);
                     brokenGame(f, kBundle, 8);
                   },
                   kJustTheBundle, "7", 7},
        SettleCase{"broken_recorded_aside_never_replaces_a_whole_bundle",
                   [](auto& f, auto&) {
                     // A broken aside is not put back: the whole bundle 8 stays, while the
                     // recorded version stays 7.
                     brokenGame(f, ".ditto-aside-7", 7);
                     game(f, kBundle, 8);
                   },
                   kJustTheBundle, "8", 7},
        SettleCase{"broken_recorded_aside_and_broken_bundle_count_as_missing",
                   [](auto& f, auto&) {
                     // Neither is whole, yet the bundle at the name stays in place ("8") and only
                     // the aside goes.
                     brokenGame(f, ".ditto-aside-7", 7);
                     brokenGame(f, kBundle, 8);
                   },
                   kJustTheBundle, "8", 7},
        SettleCase{"aside_of_another_record",
                   [](auto& f, auto&) {
                     // Aside 6 is not the recorded 7, so it is removed and bundle 7 stays.
                     game(f, ".ditto-aside-6", 6);
                     game(f, kBundle, 7);
                   },
                   kJustTheBundle, "7", 7},
        SettleCase{"two_asides",
                   [](auto& f, auto&) {
                     // Only the aside named for the record, 7, is put back; aside 6 is removed.
                     game(f, ".ditto-aside-6", 6);
                     game(f, ".ditto-aside-7", 7);
                     game(f, kBundle, 8);
                   },
                   kJustTheBundle, "7", 7},
        SettleCase{"plain_file_at_the_recorded_aside",
                   [](auto& f, auto&) {
                     // A plain file under the aside's name is no bundle: it is removed and bundle
                     // 7 stays.
                     files::writeFile(f / ".ditto-aside-7", "7");
                     game(f, kBundle, 7);
                   },
                   kJustTheBundle, "7", 7},
        SettleCase{"link_at_the_recorded_aside",
                   [](auto& f, auto& o) {
                     game(o, kBundle, 9);
                     // The aside is a link to a whole bundle outside; the link goes, and the
                     // checks after each case show its target is left as it was.
                     fs::create_directory_symlink(o / kBundle, f / ".ditto-aside-7");
                     game(f, kBundle, 7);
                   },
                   kJustTheBundle, "7", 7},
        SettleCase{"link_at_the_recorded_aside_and_no_bundle",
                   [](auto& f, auto& o) {
                     game(o, kBundle, 9);
                     // With no bundle at the name, the link is still not followed and put back:
                     // the folder ends empty.
                     fs::create_directory_symlink(o / kBundle, f / ".ditto-aside-7");
                   },
                   kNothing, std::nullopt, 7},
        SettleCase{"leading_zero", [](auto& f, auto&) { game(f, ".ditto-aside-07", 7); }, kNothing,
                   std::nullopt, 7},
        SettleCase{"plus_sign", [](auto& f, auto&) { game(f, ".ditto-aside-+7", 7); }, kNothing,
                   std::nullopt, 7},
        SettleCase{"no_version", [](auto& f, auto&) { game(f, ".ditto-aside-", 7); }, kNothing,
                   std::nullopt, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// With no game folder, the recorded 7 is dropped to -1 and settling creates no folder.
TEST_F(Settling, WithoutAGameFolderNothingIsInstalledAndNothingIsMade) {
  app_->currentVersion = 7;
  app_->saveSettings();
  EXPECT_EQ(settleGameFolder(), "");
  EXPECT_EQ(app_->currentVersion, -1);
  EXPECT_FALSE(fs::exists(gameFolder()));
}

}  // namespace
