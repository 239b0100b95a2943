// The checking memory-access policy (tests/checked/checked_access.h) as the
// policy of zorax_checked's core.
#pragma once
#include "../checked_access.h"

using TargetAccess = CheckedAccess;

// No read-ahead, as on the DOS build whose buffers this policy models.
constexpr uint32_t TARGET_READ_AHEAD = 0;
