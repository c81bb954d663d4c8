// The settings file: three bytes, the installed version as a signed 16-bit
// big-endian integer, then the administrator flag as one byte (1 or 0).

#include <cstdint>

#include "launcher/App.h"
#include "launcher/GameFolder.h"
#include "platform/BinaryStream.h"

using platform::BinaryStream;
using platform::FolderItem;
using platform::Ref;

namespace {

// The version and the flag; a shorter file holds no record.
constexpr platform::int64 kRecordLength = 3;

Ref<FolderItem> settingsFile() {
  Ref<FolderItem> folder = platform::SpecialFolder::Preferences()->Child(kGameTitle, true);
  if (!folder->Exists()) folder->CreateAsFolder();
  return folder->Child("settings.bin", true);
}

}  // namespace

void App::saveSettings() {
  Ref<FolderItem> file = settingsFile();
  Ref<BinaryStream> stream =
      file->Exists() ? BinaryStream::Open(file, true) : BinaryStream::Create(file, false);
  // Only the low 16 bits are kept; the conversion wraps, as two's complement.
  stream->WriteInt16(static_cast<std::int16_t>(currentVersion));
  stream->WriteBoolean(isRunningAsAdmin);
  stream->Close();
}

void App::loadSettings() {
  Ref<FolderItem> file = settingsFile();
  if (file->Exists()) {
    Ref<BinaryStream> stream = BinaryStream::Open(file, false);
    // A record cut short is no record: as with no file, the values stay.
    if (stream->Length() >= kRecordLength) {
      currentVersion = stream->ReadInt16();
      isRunningAsAdmin = stream->ReadBoolean();
    }
    stream->Close();
  }
  // A missing game folder means that the game is not installed.
  if (!gameFolderEntry()->Exists()) currentVersion = -1;
}
