#include "platform/HTTPSocket.h"
