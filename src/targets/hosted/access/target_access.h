// The hosted builds' memory-access policy: plain pointers (base/access.h).
#pragma once
#include "base/access.h"

using TargetAccess = PlainAccess;
