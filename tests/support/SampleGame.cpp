#include "support/SampleGame.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "support/Launchables.h"

namespace fs = std::filesystem;

namespace sample {

namespace {

void check(int status, archive* a) {
  if (status != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
}

}  // namespace

std::vector<Entry> GameBundle(int version) {
  const std::string program = "#!/bin/sh\necho " + std::to_string(version) +
                              " >>\"$HOME/game-runs\"\n"
                              "while [ -e \"$HOME/game-hold\" ]; do sleep 0.05; done\n";
  return {
      {"Quorvane 2.app/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/MacOS/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/MacOS/Quorvane 2", AE_IFREG, 0755, program},
      {"Quorvane 2.app/Contents/Resources/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/Resources/version", AE_IFREG, 0644, std::to_string(version) + "\n"},
      {"Quorvane 2.app/Contents/Resources/start", AE_IFLNK, 0777, "../MacOS/Quorvane 2"},
  };
}

std::string Archive(const std::vector<Entry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(),
                                                              archive_write_free);
  check(archive_write_set_format_zip(zip.get()), zip.get());
  std::size_t room = 1 << 20;
  // A path is written twice: in its entry's header and in the central directory.
  for (const Entry& e : entries) room += 2 * e.path.size() + e.data.size() + 256;
  std::vector<char> buffer(room);
  size_t used = 0;
  check(archive_write_open_memory(zip.get(), buffer.data(), buffer.size(), &used), zip.get());
  for (const Entry& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_filetype(entry.get(), e.type);
    archive_entry_set_perm(entry.get(), e.mode);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry.get(), e.data.c_str());
    if (e.type == AE_IFREG)
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
    // Deflating megabytes of noise only costs time: from a large file on,
    // entries are stored.
    if (e.data.size() > (1 << 20)) {
      check(archive_write_zip_set_compression_store(zip.get()), zip.get());
    }
    check(archive_write_header(zip.get(), entry.get()), zip.get());
    if (e.type == AE_IFREG) archive_write_data(zip.get(), e.data.data(), e.data.size());
  }
  check(archive_write_close(zip.get()), zip.get());
  return std::string(buffer.data(), used);
}

std::string GameArchive(int version) { return Archive(GameBundle(version)); }

void InstallGame(const fs::path& gameFolder, int version) {
  for (const Entry& e : GameBundle(version)) {
    fs::path path = gameFolder / e.path;
    if (e.type == AE_IFDIR) {
      fs::create_directories(path);
    } else if (e.type == AE_IFLNK) {
      fs::create_symlink(e.data, path);
    } else {
      launchables::writeFile(path, e.data);
      fs::permissions(path, static_cast<fs::perms>(e.mode));
    }
  }
}

std::string GameRuns(const fs::path& home) { return launchables::readFile(home / "game-runs"); }

}  // namespace sample
