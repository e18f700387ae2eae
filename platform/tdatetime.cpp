#include "platform/tdatetime.h"
