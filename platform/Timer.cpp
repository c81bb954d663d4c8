#include "platform/Timer.h"
