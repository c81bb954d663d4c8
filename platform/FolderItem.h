#pragma once
// A file or folder location that need not exist yet.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

namespace platform {

class FolderItem : public Object {
 public:
  explicit FolderItem(std::string nativePath);

  // The entry of a name inside this folder, whether it exists or not. A name
  // that is not one plain path component ("", ".", "..", a slash, a NUL)
  // gives nil.
  Ref<FolderItem> Child(std::string_view name, bool followAliases = true) const;
  Ref<FolderItem> Parent() const;

  // True for any entry, a dangling symbolic link included.
  bool Exists() const;
  bool IsFolder() const;
  // The size of a file in bytes; 0 when there is none.
  int64 Length() const;
  std::string Name() const;
  const std::string& NativePath() const { return path_; }
  // The path as one word for a POSIX shell, whatever characters it holds.
  std::string ShellPath() const;
  // Whether Launch finds a program here to start: an executable file, or an
  // application bundle (a folder named *.app) holding in Contents/MacOS an
  // executable under the name its Info.plist gives, else under its own.
  bool IsLaunchable() const;
  // Whether the entry would be launchable under that name in its folder: a
  // bundle set aside under another name is checked before it goes back.
  bool IsLaunchableAs(std::string_view name) const;
  // True for a symbolic link, whatever it leads to.
  bool IsAlias() const;
  // The names of the entries in this folder, in no particular order; none
  // when it cannot be read (LastErrorCode says why).
  std::vector<std::string> ChildNames();

  // The outcome of these shows only in LastErrorCode (0: success, else errno).
  void CreateAsFolder();
  // Removes the entry whole, a folder with all it holds (read-only folders
  // included), never following a symbolic link out of it.
  void Delete();
  // Gives the entry another name in its folder, in one step, and names the
  // renamed entry from then on. An entry that already has that name is never
  // replaced: the rename fails with EEXIST.
  void Rename(std::string_view newName);
  // Opens the entry through the operating system and returns at once; what
  // it starts outlives this process. activate false leaves it in the
  // background where the system allows.
  void Launch(bool activate = true);

  int64 LastErrorCode() const { return lastError_; }

 private:
  // A stream that cannot open its file reports why here.
  friend class BinaryStream;

  std::string path_;
  int64 lastError_ = 0;
};

namespace SpecialFolder {
// The user's preferences folder (XDG config folder off macOS), created when missing.
Ref<FolderItem> Preferences();
// The user's Internet-cache folder (XDG cache folder off macOS), created when missing.
Ref<FolderItem> InternetCache();
}  // namespace SpecialFolder

}  // namespace platform
