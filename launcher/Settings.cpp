// The settings file: three bytes, the installed version as a signed 16-bit
// big-endian integer, then the administrator flag as one byte (1 or 0).

#include <cstdint>
#include <string>

#include "launcher/App.h"
#include "launcher/GameFolder.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"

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

// The save is the commit point of an update: the old game copy is deleted
// once the new version is recorded, so the record must be on the disk first.
void App::saveSettings() {
  Ref<BinaryStream> stream = BinaryStream::Replace(settingsFile());
  // Only the low 16 bits are kept; the conversion wraps, as two's complement.
  stream->WriteInt16(static_cast<std::int16_t>(currentVersion));
  stream->WriteBoolean(isRunningAsAdmin);
  stream->Close();
}

std::string App::whySettingsCannotBeSaved() {
  try {
    BinaryStream::ProbeReplace(settingsFile(), kRecordLength);
  } catch (const platform::IOException& e) {
    return e.what();
  }
  return "";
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
