#include "platform/parse.h"
