#pragma once
// A byte stream on a file. Integers are big-endian unless LittleEndian is
// set; a Boolean is one byte, 1 for true and 0 for false, and any non-zero
// byte reads as true. A value that the file ends before reads as 0 or false,
// without an error: the stream never makes up the bytes that are missing.
//
// A stream is only ever on a regular file of the entry's own. Opened for
// reading, a symbolic link or a special file at the entry's name gives a
// stream with nothing to read; opened or created for writing, it is removed
// and a new file made in its place, so nothing is ever written through it
// (a device node is refused instead, with EPERM). A folder raises EISDIR.
//
// A stream from Replace is on a new file instead, made beside the entry,
// which Close puts in the entry's place in one step: a power cut leaves the
// old file or the new one whole, and once Close returns the new one is on the
// disk. Whatever is at the name (a link, any special file) is replaced by
// the rename, never opened; the new file starts as a copy of an old regular
// file's bytes, so the writes replace those they fall on and keep the rest.
// A stream that is destroyed unclosed, or whose Close fails, leaves the entry
// as it was and nothing beside it. Its failures raise IOException with the
// errno and the message "cannot save <entry's path>: <the errno's text>".

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FolderItem.h"

namespace platform {

class BinaryStream : public Object {
 public:
  // Creates the file (overwrite false: IOException 104 when it exists).
  static Ref<BinaryStream> Create(Ref<FolderItem> file, bool overwrite);
  // Opens an existing file, for writing as well when readWrite is true.
  static Ref<BinaryStream> Open(Ref<FolderItem> file, bool readWrite);
  // Opens a stream on a replacement of the file, read and written from its
  // first byte. A folder at the name raises EISDIR, and an immutable or
  // append-only entry or folder EPERM, before anything is made.
  static Ref<BinaryStream> Replace(Ref<FolderItem> file);
  // Raises what Replace, writing length bytes and Close would raise now, but
  // for the final rename: it goes as far as syncing those bytes in a new
  // file, which it then removes. The entry is never changed.
  static void ProbeReplace(Ref<FolderItem> file, int64 length);

  ~BinaryStream() override;
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  std::int16_t ReadInt16();
  bool ReadBoolean();
  void WriteInt16(std::int16_t value);
  void WriteBoolean(bool value);
  void Close();
  // The file's length in bytes; 0 when there is no file to read.
  int64 Length() const;

  int64 LastErrorCode() const { return lastError_; }
  bool LittleEndian = false;
  bool UseIOExceptions = false;

  // Takes over an open file descriptor; Create and Open make one. -1 gives a
  // stream with nothing to read.
  explicit BinaryStream(int fd);

 private:
  static Ref<BinaryStream> OpenFile(FolderItem& file, int flags, const char* what);
  // False when the file ends before n bytes have come.
  bool ReadBytes(unsigned char* out, std::size_t n);
  void WriteBytes(const unsigned char* in, std::size_t n);
  void CheckError();
  // Closes a stream from Replace without putting its file in place.
  void Discard();

  int fd_;
  bool closed_ = false;
  // Of a stream from Replace: the new file (empty once it is closed), and
  // the entry it replaces.
  std::string newPath_, replaced_;
  int64 lastError_ = 0;
};

}  // namespace platform
