// The DOS build's memory-access policy: plain pointers for now.
#pragma once
#include "base/access.h"

using TargetAccess = PlainAccess;
