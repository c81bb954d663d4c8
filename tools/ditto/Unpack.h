#pragma once
// Unpacking of a ZIP archive into a folder, all or nothing, as the launcher's
// "ditto -x -k" needs it off macOS.

#include <stdexcept>
#include <string>
#include <string_view>

namespace ditto {

// Names at the top of the folder that begin with this are working names:
// the unpacking's own staging folders, and those that the program running
// it keeps beside what it unpacks (the launcher sets the game bundle aside
// under one). An archive that holds such a name is refused, so that it can
// neither replace nor merge into them.
inline constexpr std::string_view kReservedPrefix = ".ditto-";

// Why an unpacking was refused or failed; the folder is as it was before.
class UnpackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unpacks the ZIP archive at archivePath into folder (created when missing),
// keeping permission bits (setuid and setgid dropped), modification times and
// symbolic links. What the folder already holds is merged with the archive:
// an entry of the archive replaces the entry of the same name, except that a
// folder meets a folder by merging their contents; everything else is kept.
//
// Nothing changes in the folder unless the whole archive came out: the
// archive is checked first (entry names, kinds, link targets, duplicates,
// room on the file system), then unpacked into a staging folder inside the
// target, whose entries are moved into place at the end; a failure while
// moving puts back what was moved. So does the next run, first, when this one
// is killed while moving: each move is in a journal on disk before it is
// made, and the next run puts back what it finds there (see StagingFolder).
//
// Names are converted to the locale's character set: call with a UTF-8
// LC_CTYPE. The working folder of the process is changed while the archive
// is written out and restored afterwards.
void Unpack(const std::string& archivePath, const std::string& folder);

}  // namespace ditto
