#include "platform/FolderItem.h"
