/*
 * Builds a ZIP archive in memory with libarchive and returns its bytes as a string. Every checked
 * libarchive call that reports other than ARCHIVE_OK throws std::runtime_error carrying
 * libarchive's message. The writer and each entry are freed by their unique_ptr, even when that
 * throw happens. The order is fixed: format, options and passphrase, then the memory buffer, then
 * a header and any data per entry, then close.
 */
#include "support/Zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace zip {

namespace {

void Check(int status, archive* a) {
  if (status != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
}

}  // namespace

std::string Archive(const std::vector<Entry>& entries, const Options& options) {
  std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(),
                                                              archive_write_free);
  Check(archive_write_set_format_zip(zip.get()), zip.get());
  if (!options.writer.empty()) {
    Check(archive_write_set_options(zip.get(), options.writer.c_str()), zip.get());
    if (options.writer.find("encryption") != std::string::npos) {
      Check(archive_write_set_passphrase(zip.get(), "secret"), zip.get());
    }
  }
  // Room is 1 MiB plus, per entry, twice its path, its data and 256 bytes. One entry with a
  // 10-byte path and 100 bytes of data gives 1048576 + 20 + 100 + 256 = 1048952.
  std::size_t room = 1 << 20;
  // A path is written twice: in its entry's header and in the central directory.
  for (const Entry& e : entries) room += 2 * e.path.size() + e.data.size() + 256;
  std::vector<char> buffer(room);
  size_t used = 0;
  Check(archive_write_open_memory(zip.get(), buffer.data(), buffer.size(), &used), zip.get());
  for (const Entry& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_filetype(entry.get(), e.type);
    archive_entry_set_perm(entry.get(), e.mode);
    if (options.time) archive_entry_set_mtime(entry.get(), *options.time, 0);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry.get(), e.data.c_str());
    if (e.type == AE_IFREG)
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
    // Deflating megabytes of noise only costs time: from a large file on,
    // entries are stored.
    if (e.data.size() > (1 << 20)) {
      // Nothing sets deflate again, so every entry after the first large one is stored too.
      Check(archive_write_zip_set_compression_store(zip.get()), zip.get());
    }
    Check(archive_write_header(zip.get(), entry.get()), zip.get());
    if (e.type == AE_IFREG) archive_write_data(zip.get(), e.data.data(), e.data.size());
  }
  // Closing writes the central directory, so `used` holds the archive's full length only after
  // this call.
  Check(archive_write_close(zip.get()), zip.get());
  return std::string(buffer.data(), used);
}

}  // namespace zip
