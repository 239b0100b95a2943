// The DOS build's memory-access policy: plain pointers for now.
#pragma once
#include "base/access.h"

using TargetAccess = PlainAccess;

// How much of an archive a reader reads ahead: nothing, as the commands'
// buffers take what memory there is and a heap block holds at most 64 KB.
constexpr uint32_t TARGET_READ_AHEAD = 0;
