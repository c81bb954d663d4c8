#include "tools/ditto/Unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/ditto/EntryPaths.h"
#include "tools/ditto/FileTree.h"
#include "tools/ditto/Journal.h"
#include "tools/ditto/Placement.h"
#include "tools/ditto/Staging.h"

#include "posix/FileDescriptor.h"
#include "posix/Sync.h"

namespace ditto {

static_assert(StagingFolder::kPrefix.starts_with(kReservedPrefix));

namespace {

// libarchive's own checks on what it writes; ours come on top, since these
// let, for instance, a symbolic link point anywhere.
constexpr int kDiskOptions = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                             ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                             ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
constexpr std::size_t kReadBlock = 128 * 1024;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// One entry as the survey found it; the extraction expects it again.
struct Entry {
  std::string name;  // as the archive spells it
  std::string path;  // inside the folder; empty for the folder itself
  mode_t type;
  std::int64_t size;  // regular files only
  std::string link;   // symbolic links only
};

std::string ErrorOf(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "unknown error";
}

Reader OpenZip(const std::string& path, const std::string& shown) {
  Reader reader(archive_read_new(), archive_read_free);
  if (!reader) throw std::bad_alloc();
  // ZIP only, and only through its central directory: anything else named
  // .zip is refused, and so is a ZIP that lost its end (a truncated one).
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), kReadBlock) != ARCHIVE_OK) {
    throw UnpackError(shown + ": " + ErrorOf(reader.get()));
  }
  return reader;
}

// The next entry, or nullptr at the end. A warning refuses the archive as an
// error does: it means a name that cannot be converted or headers that
// disagree on an entry's size or checksum.
archive_entry* NextEntry(archive* reader, const std::string& shown) {
  archive_entry* entry;
  int status = archive_read_next_header(reader, &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  if (status != ARCHIVE_OK) throw UnpackError(shown + ": " + ErrorOf(reader));
  return entry;
}

std::string KindOf(mode_t type) {
  switch (type) {
    case AE_IFCHR:
      return "a character device";
    case AE_IFBLK:
      return "a block device";
    case AE_IFIFO:
      return "a named pipe";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "of an unknown kind";
  }
}

// The entry as the survey records it; throws UnpackError with the reason
// when it cannot be unpacked. maxPath is the longest path inside the folder
// that stays within PATH_MAX in the staging folder.
Entry Describe(archive_entry* e, std::size_t maxPath) {
  const char* name = archive_entry_pathname(e);
  if (!name) throw UnpackError("it has no name");
  Entry entry{name, {}, archive_entry_filetype(e), 0, {}};
  if (archive_entry_is_encrypted(e)) throw UnpackError("it is encrypted");
  if (archive_entry_hardlink(e)) throw UnpackError("it is a hard link");
  if (entry.type != AE_IFREG && entry.type != AE_IFDIR && entry.type != AE_IFLNK) {
    throw UnpackError("it is " + KindOf(entry.type) +
                      "; only files, folders and symbolic links are unpacked");
  }
  entry.path = FolderRelativePath(entry.name);
  if (entry.path.empty() && entry.type != AE_IFDIR) throw UnpackError("it names the folder itself");
  if (entry.path.starts_with(kReservedPrefix)) {
    throw UnpackError("its name is reserved for working entries in the target folder");
  }
  if (entry.path.size() > maxPath) throw UnpackError("its name is too long");
  for (std::size_t start = 0, end; start < entry.path.size(); start = end + 1) {
    end = std::min(entry.path.find('/', start), entry.path.size());
    if (end - start > NAME_MAX) throw UnpackError("a part of its name is too long");
  }
  if (entry.type == AE_IFREG) {
    entry.size = archive_entry_size(e);
    if (!archive_entry_size_is_set(e) || entry.size < 0) {
      throw UnpackError("it declares no valid size");
    }
  }
  if (entry.type == AE_IFLNK) {
    const char* target = archive_entry_symlink(e);
    entry.link = target ? target : "";
    CheckLinkTarget(entry.path, entry.link);
  }
  return entry;
}

[[noreturn]] void Refuse(const std::string& shown, const std::string& name,
                         const std::string& why) {
  throw UnpackError(shown + ": entry \"" + name + "\": " + why);
}

// Reads every header, without the data, and refuses the archive when any
// entry could not be unpacked safely inside folder.
std::vector<Entry> Survey(const std::string& path, const std::string& shown,
                          const std::string& folder) {
  const std::size_t staged =
      folder.size() + StagingFolder::kPrefix.size() + sizeof("/XXXXXX/tree/");
  const std::size_t maxPath = PATH_MAX > staged ? PATH_MAX - staged : 0;
  Reader reader = OpenZip(path, shown);
  std::vector<Entry> entries;
  std::unordered_map<std::string, mode_t> kinds;
  while (archive_entry* e = NextEntry(reader.get(), shown)) {
    try {
      entries.push_back(Describe(e, maxPath));
    } catch (const UnpackError& why) {
      const char* name = archive_entry_pathname(e);
      Refuse(shown, name ? name : "", why.what());
    }
    const Entry& entry = entries.back();
    if (!entry.path.empty() && !kinds.emplace(entry.path, entry.type).second) {
      Refuse(shown, entry.name, "another entry has the same name");
    }
    if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
      throw UnpackError(shown + ": " + ErrorOf(reader.get()));
    }
  }
  // Checked once all names are known, since a folder's entries may come
  // before or after the entry that names the folder itself.
  for (const Entry& entry : entries) {
    for (std::size_t slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1)) {
      std::string above = entry.path.substr(0, slash);
      auto found = kinds.find(above);
      if (found == kinds.end() || found->second == AE_IFDIR) continue;
      if (found->second == AE_IFLNK) {
        Refuse(shown, entry.name,
               "it would be written through the symbolic link \"" + above + "\"");
      }
      Refuse(shown, entry.name, "it lies inside \"" + above + "\", which is a file");
    }
  }
  return entries;
}

// Refuses the archive when its unpacked entries would not fit into the free
// space (and free inodes) of folder's file system.
void CheckRoom(const std::vector<Entry>& entries, const std::string& folder) {
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) != 0) FailOn("examine the file system of", folder);
  const std::uintmax_t block = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  std::uintmax_t needed = 0;
  for (const Entry& entry : entries) {
    // Each file takes whole blocks; a folder or a link is counted as one.
    std::uintmax_t blocks = entry.type == AE_IFREG
                                ? static_cast<std::uintmax_t>(entry.size) / block +
                                      (static_cast<std::uintmax_t>(entry.size) % block != 0)
                                : 1;
    needed = blocks > (UINTMAX_MAX - needed) / block ? UINTMAX_MAX : needed + blocks * block;
  }
  const std::uintmax_t available = static_cast<std::uintmax_t>(fs.f_bavail) * block;
  if (needed > available) {
    throw UnpackError("unpacked, the archive needs " + std::to_string(needed) + " bytes, but " +
                      folder + " has only " + std::to_string(available) + " bytes free");
  }
  if (fs.f_files != 0 && entries.size() > fs.f_favail) {
    throw UnpackError("the archive has " + std::to_string(entries.size()) +
                      " entries, but the file system of " + folder + " has only " +
                      std::to_string(fs.f_favail) + " free inodes");
  }
}

bool SameEntry(archive_entry* e, const Entry& entry) {
  const char* name = archive_entry_pathname(e);
  const char* link = archive_entry_symlink(e);
  return name && entry.name == name && archive_entry_filetype(e) == entry.type &&
         (entry.type != AE_IFREG || archive_entry_size(e) == entry.size) &&
         (entry.type != AE_IFLNK || (link && entry.link == link));
}

// The working folder, changed for the extraction: libarchive's writer takes
// only relative names, which keep its per-component checks short, and
// resolves them against it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : saved_(open(".", O_PATH | O_CLOEXEC)) {
    if (!saved_) FailOn("open", "the working folder");
    if (chdir(path.c_str()) != 0) FailOn("enter", path);
  }
  ~WorkingFolder() {
    // Nothing sensible is left to do when the way back is gone.
    [[maybe_unused]] int status = fchdir(saved_.get());
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  posix::FileDescriptor saved_;
};

void CopyData(archive* reader, archive* writer, const Entry& entry, const std::string& shown) {
  const void* block;
  std::size_t size;
  la_int64_t offset;
  la_int64_t end = 0;
  for (;;) {
    // A checksum or size that disagrees with the data comes as a warning at
    // the entry's end.
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) throw UnpackError(shown + ": " + ErrorOf(reader));
    end = offset + static_cast<la_int64_t>(size);
    // Stopped here, not at the end, so that a lying archive cannot fill the
    // disk beyond what the room check allowed for.
    if (end > entry.size) Refuse(shown, entry.name, "it holds more data than its declared size");
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      Refuse(shown, entry.name, ErrorOf(writer));
    }
  }
  if (end != entry.size) Refuse(shown, entry.name, "it holds less data than its declared size");
}

timespec TimeOf(bool set, time_t seconds, long nanoseconds) {
  return set ? timespec{seconds, nanoseconds} : timespec{0, UTIME_OMIT};
}

// Writes the surveyed entries into tree and returns what the archive's
// folders are to be given once they are in place.
std::vector<FolderAttributes> Extract(const std::string& path, const std::string& shown,
                                      const std::vector<Entry>& entries, const std::string& tree) {
  Reader reader = OpenZip(path, shown);
  Writer writer(archive_write_disk_new(), archive_write_free);
  if (!writer) throw std::bad_alloc();
  archive_write_disk_set_options(writer.get(), kDiskOptions);
  std::vector<FolderAttributes> folders;
  const UnpackError changed(shown + ": the archive changed while it was unpacked");

  WorkingFolder inside(tree);
  for (const Entry& entry : entries) {
    archive_entry* e = NextEntry(reader.get(), shown);
    if (!e || !SameEntry(e, entry)) throw changed;
    // The folder itself keeps its own permissions and times.
    if (entry.path.empty()) continue;
    archive_entry_set_pathname(e, entry.path.c_str());
    mode_t permissions = archive_entry_perm(e) & ~(S_ISUID | S_ISGID);
    if (entry.type == AE_IFDIR) {
      folders.push_back({entry.path,
                         permissions,
                         {TimeOf(archive_entry_atime_is_set(e), archive_entry_atime(e),
                                 archive_entry_atime_nsec(e)),
                          TimeOf(archive_entry_mtime_is_set(e), archive_entry_mtime(e),
                                 archive_entry_mtime_nsec(e))}});
      permissions = S_IRWXU;
    }
    archive_entry_set_perm(e, permissions);
    if (archive_write_header(writer.get(), e) != ARCHIVE_OK) {
      Refuse(shown, entry.name, ErrorOf(writer.get()));
    }
    if (entry.type == AE_IFREG) CopyData(reader.get(), writer.get(), entry, shown);
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      Refuse(shown, entry.name, ErrorOf(writer.get()));
    }
  }
  if (NextEntry(reader.get(), shown)) throw changed;
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw UnpackError(shown + ": " + ErrorOf(writer.get()));
  }
  return folders;
}

// The target folder, made when missing; what was made goes again unless the
// unpacking succeeded.
class TargetFolder {
 public:
  explicit TargetFolder(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw UnpackError(folder + " is not a folder");
      return;
    }
    if (errno != ENOENT) FailOn("reach", folder);
    std::vector<std::filesystem::path> missing;  // deepest first
    for (std::filesystem::path at = folder; stat(at.c_str(), &st) != 0 && errno == ENOENT;
         at = at.parent_path()) {
      missing.push_back(at);
    }
    while (!missing.empty()) {
      if (mkdir(missing.back().c_str(), 0777) != 0) {
        int error = errno;
        Undo();
        errno = error;
        FailOn("make", missing.back().string());
      }
      made_.push_back(std::move(missing.back()));
      missing.pop_back();
    }
  }
  ~TargetFolder() { Undo(); }
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  void Keep() { made_.clear(); }

 private:
  void Undo() {
    // Deepest first, and only while empty: nothing of anyone else's goes.
    while (!made_.empty() && rmdir(made_.back().c_str()) == 0) made_.pop_back();
  }

  std::vector<std::filesystem::path> made_;  // outermost first
};

}  // namespace

void Unpack(const std::string& archivePath, const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string archiveFile = fs::absolute(archivePath).string();
  std::string target = fs::absolute(folder).lexically_normal().string();
  if (target.size() > 1 && target.ends_with('/')) target.pop_back();

  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ClearLeftoverStaging(target);
  const std::vector<Entry> entries = Survey(archiveFile, archivePath, target);

  TargetFolder made(target);
  CheckRoom(entries, target);
  StagingFolder staging(target);
  std::vector<FolderAttributes> folders =
      Extract(archiveFile, archivePath, entries, staging.tree());
  // On disk before any of it moves into place, with the target folder if it
  // was made. One sync of the file system takes a tenth of the time that a
  // sync of each entry written takes.
  if (!posix::SyncFileSystem(OpenFolder(staging.tree()).get())) {
    FailOn("write to disk", staging.tree());
  }
  Journal journal(staging.path());
  MoveIntoPlace(staging.tree(), target, staging.old(), journal, folders);
  made.Keep();
  try {
    staging.Remove();
  } catch (const UnpackError&) {
    // The archive is in place; the next run removes what is left.
  }
}

}  // namespace ditto
