#include "platform/guid.h"
