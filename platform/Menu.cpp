#include "platform/Menu.h"
