// Arbitrary bytes as the archive of the ditto stand-in's unpacking. Accepted
// or refused, the archive may change nothing outside the target folder, may
// leave no link inside it that leads out, and may leave no staging folder.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "tools/ditto/Unpack.h"

namespace fs = std::filesystem;

namespace {

// base/archive.zip is the input; base/root holds sentinels beside
// base/root/target, the folder unpacked into.
struct Scratch {
  fs::path base, root, target, archive;
  std::map<std::string, std::string> outside;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_ditto_unpack: %s\n", what.c_str());
  std::abort();
}

// Everything below root except the target folder, without following links.
std::map<std::string, std::string> Outside(const Scratch& s) {
  std::map<std::string, std::string> listing;
  for (auto it = fs::recursive_directory_iterator(s.root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == s.target) {
      it.disable_recursion_pending();
      continue;
    }
    fs::file_status status = it->symlink_status();
    std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<int>(status.permissions()));
    if (status.type() == fs::file_type::regular) {
      std::ifstream in(it->path(), std::ios::binary);
      what += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    listing[it->path().lexically_relative(s.root).string()] = what;
  }
  return listing;
}

Scratch& TheScratch() {
  static Scratch scratch = [] {
    Scratch s;
    std::string pattern = (fs::temp_directory_path() / "fuzz-ditto-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("cannot make a scratch folder");
    s.base = pattern;
    s.root = s.base / "root";
    s.target = s.root / "target";
    s.archive = s.base / "archive.zip";
    fs::create_directories(s.target);
    fs::create_directories(s.root / "sentinel folder");
    std::ofstream(s.root / "sentinel.txt") << "outside";
    std::ofstream(s.root / "sentinel folder/inner.txt") << "outside too";
    s.outside = Outside(s);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(TheScratch().base, ignored);
    });
    return s;
  }();
  return scratch;
}

void CheckTarget(const Scratch& s) {
  const fs::path inside = fs::canonical(s.target);
  for (auto it = fs::recursive_directory_iterator(s.target); it != fs::end(it); ++it) {
    const fs::directory_entry& entry = *it;
    // Staging folders lie at the top; deeper, the name is the archive's own.
    if (it.depth() == 0 && entry.path().filename().string().starts_with(".ditto-staging-")) {
      Fail("a staging folder was left: " + entry.path().string());
    }
    if (!entry.is_symlink()) continue;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(entry.path(), error);
    if (error) continue;  // a loop, which goes nowhere
    auto [end, unused] =
        std::mismatch(inside.begin(), inside.end(), resolved.begin(), resolved.end());
    if (end != inside.end()) {
      Fail("the link " + entry.path().string() + " leads out to " + resolved.string());
    }
  }
}

// Removes path; unpacked folders may lack the owner's write or search
// permission.
void Remove(const fs::path& path) {
  if (fs::is_directory(fs::symlink_status(path))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(path)) Remove(entry.path());
  }
  fs::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& s = TheScratch();
  std::ofstream(s.archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    ditto::Unpack(s.archive.string(), s.target.string());
  } catch (const ditto::UnpackError&) {
    // Refusing is fine; what it leaves behind is checked below.
  }
  if (Outside(s) != s.outside) Fail("something outside the target folder changed");
  CheckTarget(s);
  for (const auto& entry : fs::directory_iterator(s.target)) Remove(entry.path());
  return 0;
}
