#include "platform/suite_config.h"
