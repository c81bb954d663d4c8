#include "platform/ProgressBar.h"
