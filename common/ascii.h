// The programs' letter case and white-space rules live with the lowest layer
// that needs them, the host layer's resolver.
#pragma once

#include "platform/core/ascii.h"
