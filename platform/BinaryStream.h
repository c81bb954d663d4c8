#pragma once
// A byte stream on a file. Integers are big-endian unless LittleEndian is
// set; a Boolean is one byte, 1 for true and 0 for false, and any non-zero
// byte reads as true. A read past the end of the file gives 0 or false.

#include <cstdint>
#include <cstdio>

#include "platform/FolderItem.h"

namespace platform {

class BinaryStream : public Object {
 public:
  // Creates the file (overwrite false: IOException 104 when it exists).
  static Ref<BinaryStream> Create(Ref<FolderItem> file, bool overwrite);
  // Opens an existing file, for writing as well when readWrite is true.
  static Ref<BinaryStream> Open(Ref<FolderItem> file, bool readWrite);

  ~BinaryStream() override;

  std::int16_t ReadInt16();
  bool ReadBoolean();
  void WriteInt16(std::int16_t value);
  void WriteBoolean(bool value);
  void Close();

  int64 LastErrorCode() const { return lastError_; }
  bool LittleEndian = false;
  bool UseIOExceptions = false;

  explicit BinaryStream(std::FILE* file);

 private:
  bool ReadBytes(unsigned char* out, std::size_t n);
  void WriteBytes(const unsigned char* in, std::size_t n);
  void CheckError();

  std::FILE* file_;
  int64 lastError_ = 0;
};

}  // namespace platform
