#include "platform/format_settings.h"
