// A test that cannot run for want of something the machine is meant to have
// (the shared corpus next to the repository, a C compiler for a shim) skips,
// saying why; where ZORAX_REQUIRE_ALL is set (CI sets it through
// tests/CMakeLists.txt) it fails instead, so that CI cannot pass by skipping.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool zorax_all_required() {
    const char *v = std::getenv("ZORAX_REQUIRE_ALL");
    return v && *v && std::strcmp(v, "0") != 0;
}

#define ZORAX_SKIP_OR_FAIL(why)                                                 \
    do {                                                                        \
        if (zorax_all_required()) FAIL() << why << " (ZORAX_REQUIRE_ALL is set)"; \
        GTEST_SKIP() << why;                                                    \
    } while (0)
