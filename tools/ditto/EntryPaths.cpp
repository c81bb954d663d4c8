#include "tools/ditto/EntryPaths.h"

#include <algorithm>
#include <cstddef>

#include "tools/ditto/Unpack.h"

namespace ditto {

namespace {

// Calls visit(component) for each component of a "/"-separated name, except
// empty and "." ones.
template <typename Visit>
void ForEachComponent(std::string_view name, Visit visit) {
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view component = name.substr(0, slash);
    if (!component.empty() && component != ".") visit(component);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace

std::string FolderRelativePath(std::string_view entryName) {
  if (entryName.starts_with('/')) throw UnpackError("its name is an absolute path");
  std::string path;
  ForEachComponent(entryName, [&](std::string_view component) {
    if (component == "..") throw UnpackError("its name climbs out with \"..\"");
    if (!path.empty()) path += '/';
    path += component;
  });
  return path;
}

void CheckLinkTarget(std::string_view linkPath, std::string_view target) {
  if (target.empty()) throw UnpackError("it is a symbolic link without a target");
  if (target.starts_with('/')) throw UnpackError("it is a symbolic link to an absolute path");
  // The folders above the link, which its target may climb.
  auto above = static_cast<std::size_t>(std::count(linkPath.begin(), linkPath.end(), '/'));
  bool descended = false;
  ForEachComponent(target, [&](std::string_view component) {
    if (component != "..") {
      descended = true;
    } else if (descended) {
      // After a name, ".." climbs from wherever that name leads, which
      // another link may have moved: only a leading climb is judged safely.
      throw UnpackError("it is a symbolic link whose target climbs with \"..\" after a name");
    } else if (above-- == 0) {
      throw UnpackError("it is a symbolic link that leads outside the folder");
    }
  });
}

}  // namespace ditto
