// The ditto stand-in on real archives: what it unpacks, what it merges, and
// that every archive it refuses leaves the folder and its surroundings as
// they were.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "posix/FileDescriptor.h"
#include "support/Launchables.h"
#include "support/TempHome.h"
#include "tools/ditto/Journal.h"
#include "tools/ditto/Staging.h"
#include "tools/ditto/Unpack.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr time_t kArchiveTime = 1600000000;

// One entry to put into an archive: 'f' a file, 'd' a folder, 'l' a
// symbolic link, whose data is its target.
struct Item {
  std::string name;
  char kind;
  mode_t mode;
  std::string data;
};

void WriteZip(const fs::path& path, const std::vector<Item>& items, const char* options = nullptr) {
  archive* zip = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(zip), ARCHIVE_OK);
  if (options) {
    ASSERT_EQ(archive_write_set_options(zip, options), ARCHIVE_OK);
  }
  if (options && std::string(options).find("encryption") != std::string::npos) {
    ASSERT_EQ(archive_write_set_passphrase(zip, "secret"), ARCHIVE_OK);
  }
  ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
  for (const Item& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_filetype(entry, item.kind == 'f'   ? AE_IFREG
                                      : item.kind == 'd' ? AE_IFDIR
                                                         : AE_IFLNK);
    archive_entry_set_perm(entry, item.mode);
    archive_entry_set_mtime(entry, kArchiveTime, 0);
    if (item.kind == 'l') archive_entry_set_symlink(entry, item.data.c_str());
    archive_entry_set_size(entry, item.kind == 'f' ? item.data.size() : 0);
    EXPECT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << archive_error_string(zip);
    if (item.kind == 'f') archive_write_data(zip, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(zip), ARCHIVE_OK);
  archive_write_free(zip);
}

std::uint32_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1))
                                                        << 8;
}

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

std::string Le(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

// Where the index-th entry's central directory record and local header start.
struct Headers {
  std::size_t central, local;
};

Headers HeadersOf(const std::string& zip, std::size_t index) {
  std::size_t end = zip.rfind("PK\x05\x06");
  std::size_t at = U32(zip, end + 16);
  for (std::size_t i = 0; i < index; ++i) {
    at += 46 + U16(zip, at + 28) + U16(zip, at + 30) + U16(zip, at + 32);
  }
  return {at, U32(zip, at + 42)};
}

// Field offsets in a central directory record and a local header.
constexpr std::size_t kCentralCrc = 16, kCentralSize = 24, kCentralMode = 38;
constexpr std::size_t kLocalSize = 22;

// A stored entry "big.bin" whose headers both declare (in ZIP64 fields) far
// more bytes than any disk holds, around five bytes of data.
std::string ZipDeclaringPetabytes() {
  const std::string name = "big.bin", data = "hello";
  const std::uint32_t crc = 0x3610a686;  // of "hello"
  const std::string extra = Le(1, 2) + Le(16, 2) + Le(std::uint64_t{1} << 50, 8) + Le(5, 8);
  std::string local = Le(0x04034b50, 4) + Le(45, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(crc, 4) +
                      Le(0xffffffff, 4) + Le(0xffffffff, 4) + Le(name.size(), 2) +
                      Le(extra.size(), 2) + name + extra + data;
  std::string central = Le(0x02014b50, 4) + Le(0x0300 | 45, 2) + Le(45, 2) + Le(0, 2) + Le(0, 2) +
                        Le(0, 4) + Le(crc, 4) + Le(0xffffffff, 4) + Le(0xffffffff, 4) +
                        Le(name.size(), 2) + Le(extra.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                        Le(0100644u << 16, 4) + Le(0, 4) + name + extra;
  std::string end = Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(1, 2) + Le(1, 2) +
                    Le(central.size(), 4) + Le(local.size(), 4) + Le(0, 2);
  return local + central + end;
}

// A file's contents, or for a long one its size and a hash, which keeps
// failure reports short.
std::string Summary(const std::string& contents) {
  if (contents.size() <= 64) return contents;
  return std::to_string(contents.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>()(contents));
}

std::string Contents(const fs::path& path) { return Summary(launchables::readFile(path)); }

// Everything below root, without following links: path -> kind, permission
// bits and contents (or link target).
std::map<std::string, std::string> Listing(const fs::path& root) {
  std::map<std::string, std::string> listing;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    EXPECT_EQ(lstat(it->path().c_str(), &st), 0);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    std::string what = S_ISDIR(st.st_mode)   ? std::string("d ") + mode
                       : S_ISLNK(st.st_mode) ? "l -> " + fs::read_symlink(it->path()).string()
                       : S_ISREG(st.st_mode) ? std::string("f ") + mode + " " + Contents(it->path())
                                             : "other";
    listing[it->path().lexically_relative(root).string()] = what;
  }
  return listing;
}

// What Listing gives for a folder that holds exactly these items.
std::map<std::string, std::string> Expected(const std::vector<Item>& items) {
  std::map<std::string, std::string> listing;
  for (const Item& item : items) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", item.mode & 07777);
    std::string name = fs::path(item.name).lexically_normal().string();
    if (name.ends_with('/')) name.pop_back();
    listing[name] = item.kind == 'd'   ? std::string("d ") + mode
                    : item.kind == 'l' ? "l -> " + item.data
                                       : std::string("f ") + mode + " " + Summary(item.data);
  }
  return listing;
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The folder at path, open for the calls that take one.
posix::FileDescriptor FolderAt(const fs::path& path) {
  return posix::FileDescriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

struct Outcome {
  int status;
  std::string errors;
};

// Runs the stand-in through /bin/sh as the launcher's shell does, every
// argument shell-quoted; prefix goes before the command (e.g. "ulimit ...;").
Outcome RunDitto(const std::vector<std::string>& args, const fs::path& scratch,
                 const std::string& prefix = "") {
  std::string command = prefix + Quoted(QV2_DITTO);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  const fs::path errors = scratch / "stderr.txt";
  command += " 2>" + Quoted(errors.string());
  int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                  launchables::readFile(errors)};
  fs::remove(errors);
  return outcome;
}

class DittoTest : public ::testing::Test {
 protected:
  // Spaces, quotes and a non-ASCII letter in every path.
  TempHome home{" it's \"quoted\" caf\xc3\xa9"};
  // work holds the target folder and, beside it, what no archive may touch.
  const fs::path work = home.path() / "work";
  const fs::path folder = work / "Game Folder";
  const fs::path zip = home.path() / "update data.zip";

  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(work / "outside");
    launchables::writeFile(work / "outside.txt", "sentinel");
    launchables::writeFile(folder / "keep.txt", "kept");
  }

  Outcome Unpack(const std::string& options = "-xk") {
    return RunDitto({options, zip.string(), folder.string()}, home.path());
  }
};

TEST_F(DittoTest, UnpacksABundleWithModesLinksAndTimes) {
  const std::vector<Item> bundle = {
      {"Quorvane 2.app/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/Info.plist", 'f', 0644, "<plist/>"},
      {"Quorvane 2.app/Contents/MacOS/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/MacOS/Quorvane 2", 'f', 0755, std::string(70000, 'x')},
      {"Quorvane 2.app/Contents/Frameworks/", 'd', 0750, ""},
      {"Quorvane 2.app/Contents/Frameworks/E.framework/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/Frameworks/E.framework/Versions/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/Frameworks/E.framework/Versions/A/", 'd', 0700, ""},
      {"Quorvane 2.app/Contents/Frameworks/E.framework/Versions/A/E", 'f', 0555, "engine"},
      {"Quorvane 2.app/Contents/Frameworks/E.framework/Versions/Current", 'l', 0777, "A"},
      {"Quorvane 2.app/Contents/Frameworks/E.framework/E", 'l', 0777, "Versions/Current/E"},
      {"Quorvane 2.app/Contents/Resources/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/Resources/empty", 'f', 0600, ""},
      {"Quorvane 2.app/Contents/Resources/Info.plist", 'l', 0777, "../Info.plist"},
      {"Quorvane 2.app/Contents/Resources/deep/er/est/", 'd', 0711, ""},
      {"Quorvane 2.app/Contents/Resources/deep/er/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/Resources/deep/", 'd', 0755, ""},
      {"Quorvane 2.app/Contents/Resources/deep/er/est/engine", 'l', 0777,
       "../../../../Frameworks/E.framework/E"},
  };
  WriteZip(zip, bundle);
  fs::remove(folder / "keep.txt");

  for (const char* options : {"-xk", "-kx", "-x -k"}) {
    SCOPED_TRACE(options);
    fs::remove_all(folder / "Quorvane 2.app");
    Outcome outcome = std::string(options) == "-x -k"
                          ? RunDitto({"-x", "-k", zip.string(), folder.string()}, home.path())
                          : Unpack(options);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(Listing(folder), Expected(bundle));
  }
  const fs::path engine = folder / "Quorvane 2.app/Contents/Resources/deep/er/est/engine";
  EXPECT_EQ(launchables::readFile(engine), "engine");
  for (const char* path : {"Quorvane 2.app/Contents/MacOS/Quorvane 2",
                           "Quorvane 2.app/Contents/Frameworks/E.framework/Versions/A"}) {
    struct stat st;
    ASSERT_EQ(lstat((folder / path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kArchiveTime) << path;
  }
}

TEST_F(DittoTest, DropsSetuidAndSetgid) {
  WriteZip(zip, {{"tools/", 'd', 02775, ""}, {"tools/helper", 'f', 06755, "run me"}});
  ASSERT_EQ(Unpack().status, 0);
  EXPECT_EQ(fs::status(folder / "tools").permissions(), static_cast<fs::perms>(0775));
  EXPECT_EQ(fs::status(folder / "tools/helper").permissions(), static_cast<fs::perms>(0755));
}

TEST_F(DittoTest, MergesWithWhatTheFolderHolds) {
  fs::create_directories(folder / "App.app/Contents");
  fs::permissions(folder / "App.app/Contents", static_cast<fs::perms>(0700));
  launchables::writeFile(folder / "App.app/Contents/Info.plist", "old plist");
  launchables::writeFile(folder / "App.app/Contents/saved game", "progress");
  launchables::writeFile(folder / "was a file", "file");
  fs::create_directories(folder / "was a folder/inner");
  launchables::writeFile(folder / "was a folder/inner/old", "old");
  // A link that leads out of the folder is replaced, never written through.
  fs::create_directory_symlink(work / "outside", folder / "Plugins");
  const auto outside = Listing(work / "outside");

  WriteZip(zip, {
                    {"App.app/Contents/", 'd', 0755, ""},
                    {"App.app/Contents/Info.plist", 'f', 0644, "new plist"},
                    {"App.app/Contents/MacOS/game", 'f', 0755, "game"},
                    {"was a file/", 'd', 0755, ""},
                    {"was a file/now", 'f', 0644, "a folder"},
                    {"was a folder", 'f', 0644, "now a file"},
                    {"Plugins/plugin", 'f', 0644, "plugin"},
                });
  Outcome outcome = Unpack();
  ASSERT_EQ(outcome.status, 0) << outcome.errors;

  auto listing = Listing(folder);
  EXPECT_EQ(listing["keep.txt"], "f 0644 kept");
  EXPECT_EQ(listing["App.app/Contents"], "d 0755");
  EXPECT_EQ(listing["App.app/Contents/Info.plist"], "f 0644 new plist");
  EXPECT_EQ(listing["App.app/Contents/saved game"], "f 0644 progress");
  EXPECT_EQ(listing["App.app/Contents/MacOS/game"], "f 0755 game");
  EXPECT_EQ(listing["was a file"], "d 0755");
  EXPECT_EQ(listing["was a file/now"], "f 0644 a folder");
  EXPECT_EQ(listing["was a folder"], "f 0644 now a file");
  EXPECT_EQ(listing.count("was a folder/inner"), 0u);
  EXPECT_EQ(listing["Plugins/plugin"], "f 0644 plugin");
  EXPECT_EQ(Listing(work / "outside"), outside);
  // Nothing of the unpacking's own is left behind.
  for (const auto& [path, what] : listing) EXPECT_EQ(path.find(".ditto"), std::string::npos);
}

TEST_F(DittoTest, MakesAMissingFolder) {
  WriteZip(zip, {{"a.txt", 'f', 0644, "a"}});
  const fs::path fresh = work / "new/deeper";
  Outcome outcome = RunDitto({"-xk", zip.string(), fresh.string()}, home.path());
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(launchables::readFile(fresh / "a.txt"), "a");

  // A damaged archive leaves no folder made for it.
  std::string bytes = launchables::readFile(zip);
  PutU32(bytes, HeadersOf(bytes, 0).central + kCentralCrc, 0x12345678);
  launchables::writeFile(zip, bytes);
  const fs::path refused = work / "never/made";
  EXPECT_NE(RunDitto({"-xk", zip.string(), refused.string()}, home.path()).status, 0);
  EXPECT_FALSE(fs::exists(work / "never"));
}

// Each archive holds one good entry besides the hostile one: neither may
// come out, and nothing outside the folder may change.
TEST_F(DittoTest, RefusesArchivesThatReachOutsideTheFolder) {
  const Item good{"good.txt", 'f', 0644, "good"};
  const std::string outside = (work / "outside").string();
  struct Case {
    const char* what;
    std::vector<Item> items;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"an absolute path", {good, {outside + "/abs.txt", 'f', 0644, "x"}}, "absolute path"},
      {"a leading ..", {good, {"../outside.txt", 'f', 0644, "x"}}, "climbs out"},
      {"a .. in the middle", {good, {"a/../../outside.txt", 'f', 0644, "x"}}, "climbs out"},
      {"a harmless-looking ..", {good, {"a/b/../c.txt", 'f', 0644, "x"}}, "climbs out"},
      {"a trailing ..", {good, {"a/..", 'd', 0755, ""}}, "climbs out"},
      {"a link climbing out", {good, {"out", 'l', 0777, "../outside"}}, "leads outside"},
      {"a nested link climbing out",
       {good, {"a/b/out", 'l', 0777, "../../../outside.txt"}},
       "leads outside"},
      {"a link to an absolute path", {good, {"abs", 'l', 0777, outside}}, "absolute path"},
      {"a link climbing after a name",
       {good, {"sub/", 'd', 0755, ""}, {"a/l", 'l', 0777, "../sub/../../outside"}},
       "after a name"},
      {"a link that is empty", {good, {"empty", 'l', 0777, ""}}, "without a target"},
      {"a file written through a link",
       {good, {"sub/", 'd', 0755, ""}, {"l", 'l', 0777, "sub"}, {"l/x.txt", 'f', 0644, "x"}},
       "through the symbolic link \"l\""},
      {"a link named after a folder already written",
       {good, {"l/x.txt", 'f', 0644, "x"}, {"l", 'l', 0777, "."}},
       "through the symbolic link \"l\""},
      {"a file inside a file",
       {good, {"f", 'f', 0644, "f"}, {"f/x.txt", 'f', 0644, "x"}},
       "which is a file"},
      {"a name twice", {good, {"twice", 'f', 0644, "1"}, {"twice", 'f', 0644, "2"}}, "same name"},
      {"a folder twice",
       {good, {"twice/", 'd', 0755, ""}, {"./twice", 'd', 0755, ""}},
       "same name"},
      {"a link and a file of one name",
       {good, {"twice", 'l', 0777, "good.txt"}, {"twice", 'f', 0644, "2"}},
       "same name"},
      {"the folder itself as a file", {good, {".", 'f', 0644, "x"}}, "folder itself"},
      {"the staging folder's name",
       {good, {".ditto-staging-abcdef/owner", 'f', 0644, "x"}},
       "reserved"},
      {"a working name of the caller's", {good, {".ditto-aside-7/x", 'f', 0644, "x"}}, "reserved"},
      {"a name too long for the file system",
       {good, {std::string(300, 'n'), 'f', 0644, "x"}},
       "too long"},
  };
  const auto before = Listing(work);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteZip(zip, c.items);
    Outcome outcome = Unpack();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.errors.rfind("ditto: " + zip.string() + ": entry \"", 0), 0u)
        << outcome.errors;
    EXPECT_EQ(Listing(work), before);
  }
}

TEST_F(DittoTest, RefusesEntriesOtherThanFilesFoldersAndLinks) {
  struct Case {
    const char* what;
    std::uint32_t type;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a character device", 0020000, "a character device"},
      {"a block device", 0060000, "a block device"},
      {"a socket", 0140000, "a socket"},
  };
  const auto before = Listing(work);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The ZIP writer makes none of these: the kind is set in the central
    // directory's Unix mode by hand.
    WriteZip(zip, {{"good.txt", 'f', 0644, "good"}, {"special", 'f', 0644, ""}});
    std::string bytes = launchables::readFile(zip);
    PutU32(bytes, HeadersOf(bytes, 1).central + kCentralMode, (c.type | 0644) << 16);
    launchables::writeFile(zip, bytes);
    Outcome outcome = Unpack();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    EXPECT_EQ(Listing(work), before);
  }
}

TEST_F(DittoTest, RefusesDamagedArchives) {
  // Incompressible and longer than libarchive's output buffer, so that the
  // data comes in several blocks and any damage changes what comes out.
  std::string payload(600000, '\0');
  std::mt19937 random(7);
  for (char& c : payload) c = static_cast<char>(random());
  const std::vector<Item> items = {{"a.txt", 'f', 0644, "first"},
                                   {"data.bin", 'f', 0644, payload},
                                   {"z.txt", 'f', 0644, "last"}};
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"truncated to half", [](std::string& z) { z.resize(z.size() / 2); }, "Unrecognized"},
      {"truncated by one byte", [](std::string& z) { z.pop_back(); }, "Unrecognized"},
      {"cut off before the central directory",
       [](std::string& z) { z.resize(HeadersOf(z, 0).central); }, "Unrecognized"},
      {"empty", [](std::string& z) { z.clear(); }, "Unrecognized"},
      {"a checksum that lies",
       [](std::string& z) { PutU32(z, HeadersOf(z, 1).central + kCentralCrc, 0x12345678); }, "CRC"},
      {"corrupted data",
       [](std::string& z) {
         std::size_t local = HeadersOf(z, 1).local;
         z.at(local + 30 + U16(z, local + 26) + U16(z, local + 28) + 20) ^= 0x55;
       },
       ""},
      {"a size that lies low in both headers",
       [](std::string& z) {
         Headers h = HeadersOf(z, 1);
         PutU32(z, h.central + kCentralSize, 1000);
         PutU32(z, h.local + kLocalSize, 1000);
       },
       "more data than its declared size"},
      {"a size that lies high in both headers",
       [](std::string& z) {
         Headers h = HeadersOf(z, 1);
         PutU32(z, h.central + kCentralSize, 300000);
         PutU32(z, h.local + kLocalSize, 300000);
       },
       "size"},
      {"headers that disagree on the size",
       [](std::string& z) { PutU32(z, HeadersOf(z, 1).central + kCentralSize, 1000); },
       "Inconsistent"},
      {"a size no disk holds", [](std::string& z) { z = ZipDeclaringPetabytes(); }, "bytes free"},
  };
  const auto before = Listing(work);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteZip(zip, items);
    std::string bytes = launchables::readFile(zip);
    c.damage(bytes);
    launchables::writeFile(zip, bytes);
    Outcome outcome = Unpack();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors.rfind("ditto: ", 0), 0u) << outcome.errors;
    EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    EXPECT_EQ(Listing(work), before);
  }
}

// The unpacked tree goes again whatever its depth, within the descriptors a
// process usually may hold: one per level would not do.
TEST_F(DittoTest, AFailureBelowADeepTreeLeavesTheFolderAsItWas) {
  constexpr int kDepth = 1100;
  std::vector<Item> items;
  std::string name;
  for (int level = 0; level < kDepth; ++level) {
    name += "d/";
    items.push_back({name, 'd', 0755, ""});
  }
  items.push_back({name + "bottom.txt", 'f', 0644, "bottom"});
  // Damaged in its data, which only its unpacking reads, after the tree's.
  std::string payload(600000, '\0');
  std::mt19937 random(7);
  for (char& c : payload) c = static_cast<char>(random());
  items.push_back({"z.bin", 'f', 0644, payload});
  WriteZip(zip, items);
  std::string bytes = launchables::readFile(zip);
  const std::size_t local = HeadersOf(bytes, items.size() - 1).local;
  bytes.at(local + 30 + U16(bytes, local + 26) + U16(bytes, local + 28) + 20) ^= 0x55;
  launchables::writeFile(zip, bytes);
  const auto before = Listing(work);

  Outcome outcome =
      RunDitto({"-xk", zip.string(), folder.string()}, home.path(), "ulimit -n 1024 && exec ");
  EXPECT_EQ(outcome.status, 1) << outcome.errors;
  EXPECT_EQ(outcome.errors.rfind("ditto: ", 0), 0u) << outcome.errors;
  EXPECT_EQ(Listing(work), before);
}

TEST_F(DittoTest, RefusesWhatIsNoZip) {
  // A tar archive named .zip: libarchive would read it, were tar enabled.
  fs::create_directories(home.path() / "src");
  launchables::writeFile(home.path() / "src/a.txt", "a");
  ASSERT_EQ(std::system(("tar -cf " + Quoted(zip.string()) + " -C " +
                         Quoted((home.path() / "src").string()) + " a.txt")
                            .c_str()),
            0);
  const auto before = Listing(work);
  Outcome outcome = Unpack();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find("Unrecognized archive format"), std::string::npos)
      << outcome.errors;
  EXPECT_EQ(Listing(work), before);

  // An encrypted entry: there is no passphrase to give.
  WriteZip(zip, {{"secret.txt", 'f', 0644, "secret"}}, "zip:encryption=zipcrypt");
  outcome = Unpack();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find("encrypted"), std::string::npos) << outcome.errors;
  EXPECT_EQ(Listing(work), before);

  fs::remove(zip);
  outcome = Unpack();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find(zip.string()), std::string::npos) << outcome.errors;
  EXPECT_EQ(Listing(work), before);
}

TEST_F(DittoTest, UsageErrors) {
  WriteZip(zip, {{"a.txt", 'f', 0644, "a"}});
  const std::string archive = zip.string(), target = folder.string();
  const std::vector<std::vector<std::string>> uses = {
      {},
      {"-xk"},
      {"-xk", archive},
      {"-xk", archive, target, target},
      {"-x", archive, target},
      {"-k", archive, target},
      {"-c", "-k", archive, target},
      {"-xkV", archive, target},
      {"--rsrc", "-xk", archive, target},
      {"-", archive, target},
      {archive, target},
  };
  const auto before = Listing(work);
  for (const auto& args : uses) {
    std::string shown;
    for (const auto& arg : args) shown += " " + arg;
    SCOPED_TRACE(shown);
    Outcome outcome = RunDitto(args, home.path());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.errors.rfind("usage: ditto -x -k ARCHIVE FOLDER\n", 0), 0u) << outcome.errors;
    EXPECT_EQ(Listing(work), before);
  }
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
  launchables::writeFile(lookalike / "notes.txt", "not the unpacking's");
  // A marker as long as the real one, in other words.
  std::string other = launchables::readFile(leftovers[0] / "owner");
  ASSERT_FALSE(other.empty());
  for (char& c : other) c = c == 'x' ? 'y' : 'x';
  const fs::path forged = folder / ".ditto-staging-forged";
  fs::create_directories(forged);
  launchables::writeFile(forged / "owner", other);

  WriteZip(zip, {{"small.txt", 'f', 0644, "small"}});
  Outcome outcome = Unpack();
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_FALSE(fs::exists(leftovers[0]));
  EXPECT_EQ(launchables::readFile(lookalike / "notes.txt"), "not the unpacking's");
  EXPECT_EQ(launchables::readFile(forged / "owner"), other);
  EXPECT_EQ(launchables::readFile(folder / "small.txt"), "small");
}

// The staging folder of a run still at work is no leftover, even for a run
// in the same process.
TEST_F(DittoTest, KeepsTheStagingFolderOfARunAtWork) {
  ditto::StagingFolder running(folder.string());
  launchables::writeFile(running.tree() + "/half.txt", "half");
  WriteZip(zip, {{"a.txt", 'f', 0644, "a"}});
  ditto::Unpack(zip.string(), folder.string());
  EXPECT_EQ(launchables::readFile(running.tree() + "/half.txt"), "half");
  EXPECT_EQ(launchables::readFile(folder / "a.txt"), "a");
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
  launchables::writeFile(folder / "replaced.txt", "old");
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
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (reached() || std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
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
    std::string bytes = launchables::readFile(zip);
    bytes.resize(bytes.size() / 2);
    launchables::writeFile(corrupt, bytes);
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
    launchables::writeFile(folder / "keep.txt", "kept");
    launchables::writeFile(folder / "App.app/Contents/Info.plist", "old plist");
    launchables::writeFile(folder / "App.app/Contents/saved game", "progress");
    launchables::writeFile(folder / "App.app/Contents/Plugins", "plugin list");
    fs::create_symlink("Resources/r0000", folder / "App.app/Contents/link");
    for (int i = 0; i < kResources; ++i) {
      launchables::writeFile(folder / Resource(i), "old " + std::to_string(i));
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
    EXPECT_TRUE(Killed(status)) << "ditto ended before it was killed: "
                                << launchables::readFile(errors);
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
    EXPECT_TRUE(Killed(status)) << launchables::readFile(errors);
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
  ASSERT_EQ(launchables::readFile(added / "Contents/file"), "added");
  ASSERT_EQ(fs::read_symlink(link), "MacOS/game");
  fs::remove_all(added);
  fs::create_directory(added);
  launchables::writeFile(added / "mine", "my own bundle");
  fs::remove(link);
  launchables::writeFile(link, "my own file");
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
  std::string record = launchables::readFile(scratch / "journal");
  ASSERT_TRUE(record.ends_with('\n'));
  record.pop_back();
  std::ofstream(staging / "journal", std::ios::app) << record;

  Outcome outcome = UnpackCorrupt();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Listing(work), before);
}

// A staging folder that someone else planted in the game folder, whose
// journal would lead the undo, run by root, to entries outside it. Each one
// is kept untouched, nothing of its journal is undone, and the unpacking
// itself goes on.
TEST_F(DittoTest, LeavesForgedStagingFoldersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a staging folder as another user";
  const std::string setpriv = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // Outside the game folder, root's own: what the undo must never touch.
  const fs::path victim = home.path() / "victim";
  const fs::path plan = home.path() / "plan";
  fs::permissions(home.path().parent_path(), static_cast<fs::perms>(0755));
  fs::permissions(home.path(), static_cast<fs::perms>(0755));
  // The game folder is the player's, who may put anything into it: here a
  // folder that a climbing path, taken from the staging folder's tree,
  // lands in.
  fs::create_directory(folder / "victim");
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + Quoted(folder.string())).c_str()), 0);
  std::string marker;
  {
    ditto::StagingFolder probe(home.path().string());
    marker = launchables::readFile(probe.path() + "/owner");
  }
  ASSERT_FALSE(marker.empty());

  struct Ids {
    ditto::Step keep, secret, victim;  // Added steps for them, path to fill in
  };
  struct Case {
    const char* what;
    std::function<std::vector<ditto::Step>(const Ids&)> steps;
    const char* says;       // in the reason given; nullptr: passed over in silence
    std::string old = "";   // when not empty, old is a link to this
    std::string tree = "";  // likewise
    bool foreign = false;   // planted by another user
    bool linked = false;    // the staging folder is a link to one in the victim folder
  };
  using Kind = ditto::Step::Kind;
  // Relative to the game folder, and to old in its staging folder.
  const std::string up = "../../victim", oldUp = "../../../../victim";
  const auto with = [](ditto::Step step, Kind kind, std::string path, std::string aside = "") {
    step.kind = kind;
    step.path = std::move(path);
    step.aside = std::move(aside);
    if (kind == Kind::Restyled) step.mode = 0777;
    return step;
  };
  const std::vector<Case> cases = {
      {"an add path climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.secret, Kind::Added, up + "/secret")};
       },
       "\"..\" component"},
      {"a replace path climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.secret, Kind::Replaced, up + "/secret", "0")};
       },
       "\"..\" component"},
      {"a replace aside climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with({}, Kind::Replaced, "stolen", oldUp + "/secret")};
       },
       "no decimal number"},
      {"a restyle path climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.victim, Kind::Restyled, up)};
       },
       "\"..\" component"},
      {"an absolute add path",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.secret, Kind::Added, (victim / "secret").string())};
       },
       "absolute"},
      {"an absolute restyle path",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.victim, Kind::Restyled, victim.string())};
       },
       "absolute"},
      {"an empty component",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.keep, Kind::Added, "x//keep.txt")};
       },
       "empty component"},
      {"a trailing slash",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.keep, Kind::Added, "keep.txt/")};
       },
       "empty component"},
      {"a \".\" component",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.keep, Kind::Added, "./keep.txt")};
       },
       "\".\" or \"..\" component"},
      {"a non-decimal aside",
       [&](const Ids& i) {
         return std::vector{i.keep, with({}, Kind::Replaced, "freed", "0x1")};
       },
       "no decimal number"},
      {"a link at old",
       [&](const Ids&) { return std::vector{with({}, Kind::Replaced, "freed", "1")}; },
       "/old: ", victim.string()},
      {"a link at tree", [&](const Ids& i) { return std::vector{i.keep}; }, "/tree: ", "",
       victim.string()},
      {"a link as the staging folder", [&](const Ids& i) { return std::vector{i.keep}; }, nullptr,
       "", "", false, true},
      {"a staging folder of another user", [&](const Ids& i) { return std::vector{i.keep}; },
       "belongs to another user", "", "", true},
  };
  WriteZip(zip, {{"new.txt", 'f', 0644, "new"}});
  const fs::path forged = folder / ".ditto-staging-forged";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(victim);
    fs::remove_all(plan);
    fs::remove_all(forged);
    fs::remove(folder / "new.txt");
    // As the player had it, whatever a case before did to it.
    fs::remove(folder / "keep.txt");
    launchables::writeFile(folder / "keep.txt", "kept");
    ASSERT_EQ(chown((folder / "keep.txt").c_str(), 65534, 65534), 0);
    fs::create_directories(victim / "sub");
    fs::permissions(victim / "sub", fs::perms::owner_all);
    launchables::writeFile(victim / "secret", "root's secret");
    fs::permissions(victim / "secret", fs::perms::owner_read | fs::perms::owner_write);
    launchables::writeFile(victim / "1", "root's numbered file");
    const auto id = [](const fs::path& path) {
      struct stat st {};
      EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
      return ditto::Step{
          .kind = Kind::Added, .path = "keep.txt", .device = st.st_dev, .inode = st.st_ino};
    };
    const Ids ids{id(folder / "keep.txt"), id(victim / "secret"), id(victim)};

    // Made whole, then copied into place by its maker, links as links.
    const fs::path staging = c.linked ? victim / "staging" : plan / "staging";
    fs::create_directories(staging);
    launchables::writeFile(staging / "owner", marker);
    for (const auto& [name, target] : {std::pair{"old", c.old}, std::pair{"tree", c.tree}}) {
      if (target.empty()) {
        fs::create_directory(staging / name);
      } else {
        fs::create_directory_symlink(target, staging / name);
      }
    }
    if (c.old.empty()) launchables::writeFile(staging / "old/0", "the player's file");
    ditto::Journal(staging.string()).Record(c.steps(ids));
    if (c.linked) {
      fs::create_directory_symlink(staging, forged);
    } else {
      fs::permissions(plan, static_cast<fs::perms>(0755));
      fs::permissions(staging / "journal", fs::perms::others_read, fs::perm_options::add);
      ASSERT_EQ(std::system(((c.foreign ? setpriv : "") + "cp -R " + Quoted(staging.string()) +
                             " " + Quoted(forged.string()))
                                .c_str()),
                0);
    }
    struct stat st {};
    ASSERT_EQ(lstat(forged.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.foreign ? 65534u : 0u);
    auto expected = Listing(folder);
    expected["new.txt"] = "f 0644 new";
    const auto victimBefore = Listing(victim);
    const auto victimMode = fs::symlink_status(victim).permissions();

    Outcome outcome = Unpack();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(Listing(folder), expected);
    EXPECT_EQ(Listing(victim), victimBefore);
    EXPECT_EQ(fs::symlink_status(victim).permissions(), victimMode);
    EXPECT_EQ(launchables::readFile(victim / "secret"), "root's secret");
    if (c.says) {
      EXPECT_NE(outcome.errors.find(forged.string() + " is kept: "), std::string::npos)
          << outcome.errors;
      EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    } else {
      EXPECT_EQ(outcome.errors, "");
    }
  }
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
