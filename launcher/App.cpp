#include "launcher/App.h"

#include "platform/Runtime.h"

App::App() = default;

namespace the {

platform::Ref<::App> App() { return platform::Cast<::App>(platform::GetAppObject()); }

}  // namespace the
