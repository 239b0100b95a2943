// The hosted builds' memory-access policy: plain pointers (base/access.h).
#pragma once
#include "base/access.h"

using TargetAccess = PlainAccess;

// How much of an archive a reader reads ahead, in one heap block.
constexpr uint32_t TARGET_READ_AHEAD = 1u << 20;
