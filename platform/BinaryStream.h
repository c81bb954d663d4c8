#pragma once
// A byte stream on a file. Integers are big-endian unless LittleEndian is
// set; a Boolean is one byte, 1 for true and 0 for false, and any non-zero
// byte reads as true. A read past the end of the file gives 0 or false.

#include <cstddef>
#include <cstdint>

#include "platform/FolderItem.h"

namespace platform {

class BinaryStream : public Object {
 public:
  // Creates the file (overwrite false: IOException 104 when it exists).
  static Ref<BinaryStream> Create(Ref<FolderItem> file, bool overwrite);
  // Opens an existing file, for writing as well when readWrite is true.
  static Ref<BinaryStream> Open(Ref<FolderItem> file, bool readWrite);

  ~BinaryStream() override;
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  std::int16_t ReadInt16();
  bool ReadBoolean();
  void WriteInt16(std::int16_t value);
  void WriteBoolean(bool value);
  void Close();

  int64 LastErrorCode() const { return lastError_; }
  bool LittleEndian = false;
  bool UseIOExceptions = false;

  // Takes over an open file descriptor; Create and Open make one.
  explicit BinaryStream(int fd);

 private:
  static Ref<BinaryStream> OpenFile(FolderItem& file, int flags, const char* what);
  // Fills what lies past the end of the file with zeros.
  void ReadBytes(unsigned char* out, std::size_t n);
  void WriteBytes(const unsigned char* in, std::size_t n);
  void CheckError();

  int fd_;
  int64 lastError_ = 0;
};

}  // namespace platform
