// The ditto stand-in on real archives: what it unpacks, what it merges with,
// and that every archive it refuses leaves the folder and its surroundings as
// they were.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/DittoFixture.h"
#include "support/Files.h"
#include "support/ShellQuoting.h"
#include "support/Trees.h"

namespace fs = std::filesystem;

namespace {

using namespace dittotest;

// Reads the little-endian 16-bit value at offset at, low byte first; for example, the bytes 0x34
// 0x12 give 0x1234. Reading past the end throws std::out_of_range from at().
std::uint32_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1))
                                                        << 8;
}

// Reads a little-endian 32-bit value. The loop starts from the highest byte, so each earlier-read
// byte is shifted further left as the lower ones are appended.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Overwrites four existing bytes in place, low byte first, so the string's length never changes;
// an offset within three bytes of the end throws from at().
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

// Builds size bytes of value, low byte first, as ZIP fields are laid out; for example,
// Le(0x04034b50, 4) gives the local header signature "PK\x03\x04".
std::string Le(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

// Where the index-th entry's central directory record and local header start.
struct Headers {
  // Byte offsets into the archive string, usable with kCentral* and kLocal* to patch one entry's
  // fields.
  std::size_t central, local;
};

// Finds the end-of-central-directory record by its last signature, whose offset 16 holds where the
// central directory starts. It then skips index records, each 46 fixed bytes plus the name, extra
// and comment lengths found at offsets 28, 30 and 32. Offset 42 of the reached record gives that
// entry's local header. index must be below the entry count, or the reads run into other bytes or
// throw.
Headers HeadersOf(const std::string& zip, std::size_t index) {
  std::size_t end = zip.rfind("PK\x05\x06");
  std::size_t at = U32(zip, end + 16);
  for (std::size_t i = 0; i < index; ++i) {
    // For example, a record with a 5-byte name, no extra field and no comment is 46 + 5 = 51 bytes
    // long.
    at += 46 + U16(zip, at + 28) + U16(zip, at + 30) + U16(zip, at + 32);
  }
  return {at, U32(zip, at + 42)};
}

// Field offsets in a central directory record and a local header.
constexpr std::size_t kCentralCrc = 16, kCentralSize = 24, kCentralMode = 38;
// Offsets 22 and 24 are the uncompressed-size fields, and offset 38 holds the external attributes,
// whose upper 16 bits carry the Unix mode.
constexpr std::size_t kLocalSize = 22;

// A stored entry "big.bin" whose headers both declare (in ZIP64 fields) far
// more bytes than any disk holds, around five bytes of data.
std::string ZipDeclaringPetabytes() {
  const std::string name = "big.bin", data = "hello";
  const std::uint32_t crc = 0x3610a686;  // of "hello"
  // A ZIP64 extra field (header id 1, 16 bytes of data) giving an uncompressed size of 2^50 bytes
  // followed by a compressed size of 5.
  const std::string extra = Le(1, 2) + Le(16, 2) + Le(std::uint64_t{1} << 50, 8) + Le(5, 8);
  // Local header: version 45 for ZIP64, no flags, method 0 (stored), zero time and date, then both
  // sizes set to 0xffffffff so a reader must take them from the ZIP64 extra field.
  std::string local = Le(0x04034b50, 4) + Le(45, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(crc, 4) +
                      Le(0xffffffff, 4) + Le(0xffffffff, 4) + Le(name.size(), 2) +
                      Le(extra.size(), 2) + name + extra + data;
  // The version-made-by high byte 3 marks Unix, so the external attributes (0100644 << 16) are
  // read as a regular file with mode 0644. The local header offset is 0 because the local header
  // opens the archive.
  std::string central = Le(0x02014b50, 4) + Le(0x0300 | 45, 2) + Le(45, 2) + Le(0, 2) + Le(0, 2) +
                        Le(0, 4) + Le(crc, 4) + Le(0xffffffff, 4) + Le(0xffffffff, 4) +
                        Le(name.size(), 2) + Le(extra.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                        Le(0100644u << 16, 4) + Le(0, 4) + name + extra;
  // One entry on this disk and in total; the central directory starts at local.size() because it
  // directly follows the single local header and its five data bytes.
  std::string end = Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(1, 2) + Le(1, 2) +
                    Le(central.size(), 4) + Le(local.size(), 4) + Le(0, 2);
  return local + central + end;
}

// What Listing gives for a folder that holds exactly these items.
trees::Tree Expected(const std::vector<Item>& items) {
  // Keys are normalized the way the listing names them: "./twice" becomes "twice", and the
  // trailing slash that lexically_normal keeps on "a/" is dropped. When two items share a name,
  // the later one wins.
  trees::Tree listing;
  for (const Item& item : items) {
    std::string name = fs::path(item.name).lexically_normal().string();
    if (name.ends_with('/')) name.pop_back();
    // Any kind other than 'd' or 'l' counts as a regular file.
    const mode_t type = item.kind == 'd' ? S_IFDIR : item.kind == 'l' ? S_IFLNK : S_IFREG;
    listing[name] = trees::Describe(type, item.mode, item.data);
  }
  return listing;
}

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
  // The fixture's keep.txt is removed so that the folder holds only the bundle and the whole
  // listing can equal Expected.
  fs::remove(folder / "keep.txt");

  // The same archive is unpacked under three spellings of the options. The separate-argument form
  // goes through RunDitto directly.
  for (const char* options : {"-xk", "-kx", "-x -k"}) {
    SCOPED_TRACE(options);
    // Each spelling unpacks into a folder without the bundle, so a spelling that wrote nothing
    // could not pass on the previous one's output.
    fs::remove_all(folder / "Quorvane 2.app");
    Outcome outcome = std::string(options) == "-x -k"
                          ? RunDitto({"-x", "-k", zip.string(), folder.string()}, home.path())
                          : Unpack(options);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(Listing(folder), Expected(bundle));
  }
  // Reading through the link chain proves every link resolved. engine climbs from est to Contents,
  // reaches Frameworks/E.framework/E, then Versions/Current/E, and Current points at A, which
  // holds "engine".
  const fs::path engine = folder / "Quorvane 2.app/Contents/Resources/deep/er/est/engine";
  EXPECT_EQ(files::readFile(engine), "engine");
  // A directory's time is checked as well, so it must still carry the archive's time after its
  // contents were written.
  for (const char* path : {"Quorvane 2.app/Contents/MacOS/Quorvane 2",
                           "Quorvane 2.app/Contents/Frameworks/E.framework/Versions/A"}) {
    struct stat st;
    // lstat, so that a link at either path would be examined itself, not its target.
    ASSERT_EQ(lstat((folder / path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kArchiveTime) << path;
  }
}

TEST_F(DittoTest, DropsSetuidAndSetgid) {
  // 02775 and 06755 carry setgid and setuid bits; only the remaining permission bits may survive.
  WriteZip(zip, {{"tools/", 'd', 02775, ""}, {"tools/helper", 'f', 06755, "run me"}});
  ASSERT_EQ(Unpack().status, 0);
  EXPECT_EQ(fs::status(folder / "tools").permissions(), static_cast<fs::perms>(0775));
  EXPECT_EQ(fs::status(folder / "tools/helper").permissions(), static_cast<fs::perms>(0755));
}

TEST_F(DittoTest, MergesWithWhatTheFolderHolds) {
  fs::create_directories(folder / "App.app/Contents");
  // The existing 0700 on Contents must give way to the archive's 0755, as checked further down.
  fs::permissions(folder / "App.app/Contents", static_cast<fs::perms>(0700));
  files::writeFile(folder / "App.app/Contents/Info.plist", "old plist");
  files::writeFile(folder / "App.app/Contents/saved game", "progress");
  // A file the archive turns into a folder, and a folder it turns into a file; the old inner
  // contents must vanish with the folder.
  files::writeFile(folder / "was a file", "file");
  fs::create_directories(folder / "was a folder/inner");
  files::writeFile(folder / "was a folder/inner/old", "old");
  // A link that leads out of the folder is replaced, never written through.
  fs::create_directory_symlink(work / "outside", folder / "Plugins");
  // Snapshot of the link's target, compared after unpacking to show nothing was written through
  // Plugins.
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
  // Items the archive does not name, such as keep.txt and the saved game, stay as they were.
  EXPECT_EQ(listing["keep.txt"], "f 0644 kept");
  EXPECT_EQ(listing["App.app/Contents"], "d 0755");
  EXPECT_EQ(listing["App.app/Contents/Info.plist"], "f 0644 new plist");
  EXPECT_EQ(listing["App.app/Contents/saved game"], "f 0644 progress");
  EXPECT_EQ(listing["App.app/Contents/MacOS/game"], "f 0755 game");
  EXPECT_EQ(listing["was a file"], "d 0755");
  EXPECT_EQ(listing["was a file/now"], "f 0644 a folder");
  EXPECT_EQ(listing["was a folder"], "f 0644 now a file");
  EXPECT_EQ(listing.count("was a folder/inner"), 0u);
  // Plugins must now be a real folder inside the folder holding the plugin, while the outside
  // snapshot stays the same.
  EXPECT_EQ(listing["Plugins/plugin"], "f 0644 plugin");
  EXPECT_EQ(Listing(work / "outside"), outside);
  // Nothing of the unpacking's own is left behind.
  for (const auto& [path, what] : listing) EXPECT_EQ(path.find(".ditto"), std::string::npos);
}

TEST_F(DittoTest, MakesAMissingFolder) {
  WriteZip(zip, {{"a.txt", 'f', 0644, "a"}});
  // Neither new nor deeper exists beforehand, so both levels must be created.
  const fs::path fresh = work / "new/deeper";
  Outcome outcome = RunDitto({"-xk", zip.string(), fresh.string()}, home.path());
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(files::readFile(fresh / "a.txt"), "a");

  // A damaged archive leaves no folder made for it.
  std::string bytes = files::readFile(zip);
  // Spoils the first entry's stored checksum in the central directory, so the unpacking fails only
  // after reading its data.
  PutU32(bytes, HeadersOf(bytes, 0).central + kCentralCrc, 0x12345678);
  files::writeFile(zip, bytes);
  const fs::path refused = work / "never/made";
  EXPECT_NE(RunDitto({"-xk", zip.string(), refused.string()}, home.path()).status, 0);
  // Not even the first missing level is left behind.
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
  // Each case pairs the hostile items with a fragment the error must contain. Names with any ".."
  // component are refused even when, like a/b/../c.txt, they would stay inside. Names starting
  // ".ditto-" are refused as reserved, and 300 characters is past the usual 255-byte name limit.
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
  // One snapshot of the whole work directory covers both the folder and the outside path every
  // case aims at.
  const auto before = Listing(work);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteZip(zip, c.items);
    Outcome outcome = Unpack();
    // Refusals exit with 1, distinct from the 2 used for usage errors.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    // rfind at position 0 tests that the message starts with the prefix naming the archive and the
    // entry.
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
  // The POSIX file-type bits for a character device, a block device and a socket.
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
    std::string bytes = files::readFile(zip);
    // Writes the mode into the high half of the second entry's external attributes; for a socket
    // that is (0140000 | 0644) << 16.
    PutU32(bytes, HeadersOf(bytes, 1).central + kCentralMode, (c.type | 0644) << 16);
    files::writeFile(zip, bytes);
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
  // A fixed seed gives the same payload on every run, so failures repeat.
  std::mt19937 random(7);
  // Only the low byte of each 32-bit draw is kept.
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
         // Entry data starts after the 30-byte local header plus the name and extra lengths stored
         // at offsets 26 and 28. The byte 20 into the data is flipped.
         std::size_t local = HeadersOf(z, 1).local;
         z.at(local + 30 + U16(z, local + 26) + U16(z, local + 28) + 20) ^= 0x55;
       },
       ""},
      {"a size that lies low in both headers",
       [](std::string& z) {
         Headers h = HeadersOf(z, 1);
         // Both headers claim 1000 of the 600000 bytes, so the entry yields more than it declares.
         PutU32(z, h.central + kCentralSize, 1000);
         PutU32(z, h.local + kLocalSize, 1000);
       },
       "more data than its declared size"},
      {"a size that lies high in both headers",
       [](std::string& z) {
         Headers h = HeadersOf(z, 1);
         // Both headers claim 300000, half the real size.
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
    // The archive is rewritten before each case because damage mutates the bytes read back from
    // it.
    WriteZip(zip, items);
    std::string bytes = files::readFile(zip);
    c.damage(bytes);
    files::writeFile(zip, bytes);
    Outcome outcome = Unpack();
    EXPECT_EQ(outcome.status, 1);
    // The message must start with "ditto: ", as in the other refusals.
    EXPECT_EQ(outcome.errors.rfind("ditto: ", 0), 0u) << outcome.errors;
    EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    EXPECT_EQ(Listing(work), before);
  }
}

// The unpacked tree goes again whatever its depth, within the descriptors a
// process usually may hold: one per level would not do.
TEST_F(DittoTest, AFailureBelowADeepTreeLeavesTheFolderAsItWas) {
  // 1100 levels exceed the limit of 1024 descriptors set for the run, so removal cannot hold one
  // descriptor open per level.
  constexpr int kDepth = 1100;
  std::vector<Item> items;
  std::string name;
  for (int level = 0; level < kDepth; ++level) {
    // Each level appends "d/", so the deepest folder's path is 2200 characters long.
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
  std::string bytes = files::readFile(zip);
  // The payload entry is last, so every folder and bottom.txt are written before its damaged data
  // is read.
  const std::size_t local = HeadersOf(bytes, items.size() - 1).local;
  bytes.at(local + 30 + U16(bytes, local + 26) + U16(bytes, local + 28) + 20) ^= 0x55;
  files::writeFile(zip, bytes);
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
  files::writeFile(home.path() / "src/a.txt", "a");
  // Quoted keeps paths with spaces or shell characters intact in the command string.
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

  // With the archive gone, the error must name the path that could not be opened.
  fs::remove(zip);
  outcome = Unpack();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find(zip.string()), std::string::npos) << outcome.errors;
  EXPECT_EQ(Listing(work), before);
}

TEST_F(DittoTest, UsageErrors) {
  WriteZip(zip, {{"a.txt", 'f', 0644, "a"}});
  const std::string archive = zip.string(), target = folder.string();
  // The uses cover missing or extra operands, -x or -k alone, a foreign -c, an extra V flag, a
  // long option, a lone "-" and no options at all.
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
    // Joins the arguments so a failing trace shows which use it was.
    for (const auto& arg : args) shown += " " + arg;
    SCOPED_TRACE(shown);
    Outcome outcome = RunDitto(args, home.path());
    // Every misuse exits with 2 and starts its message with the usage line, before anything in the
    // work directory is touched.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.errors.rfind("usage: ditto -x -k ARCHIVE FOLDER\n", 0), 0u) << outcome.errors;
    EXPECT_EQ(Listing(work), before);
  }
}

}  // namespace
