#include "platform/BinaryStream.h"
