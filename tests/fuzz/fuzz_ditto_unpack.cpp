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

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_ditto_unpack: %s\n", what.c_str());
  std::abort();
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

fs::path TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "fuzz-ditto-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("cannot make a scratch folder");
  return pattern;
}

// base/archive.zip is the input; base/root holds sentinels beside
// base/root/target, the folder unpacked into. Removed at exit.
struct Scratch {
  Scratch() {
    fs::create_directories(target);
    fs::create_directories(root / "sentinel folder");
    std::ofstream(root / "sentinel.txt") << "outside";
    std::ofstream(root / "sentinel folder/inner.txt") << "outside too";
    outside = Outside();
  }
  ~Scratch() { Remove(base); }

  // Everything below root except the target folder, without following links.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> listing;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
      if (it->path() == target) {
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
      listing[it->path().lexically_relative(root).string()] = what;
    }
    return listing;
  }

  const fs::path base = TemporaryFolder();
  const fs::path root = base / "root";
  const fs::path target = root / "target";
  const fs::path archive = base / "archive.zip";
  std::map<std::string, std::string> outside;
};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch s;
  std::ofstream(s.archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    ditto::Unpack(s.archive.string(), s.target.string());
  } catch (const ditto::UnpackError&) {
    // Refusing is fine; what it leaves behind is checked below.
  }
  if (s.Outside() != s.outside) Fail("something outside the target folder changed");
  CheckTarget(s);
  for (const auto& entry : fs::directory_iterator(s.target)) Remove(entry.path());
  return 0;
}
