// The heap buffers a command owns for its run.
#pragma once
#include <stdint.h>

#include "archive/format.h"
#include "base/console.h"
#include "contract/platform.h"

namespace arc {

struct Buffers {
    uint8_t *in = nullptr;
    uint8_t *out = nullptr;
};

// Takes count (1 or 2) buffers of BUFFER_SIZE bytes, in then out; ends the run
// with status 4 when the heap cannot give them.
inline Buffers alloc_buffers(int count) {
    Buffers b;
    b.in = static_cast<uint8_t *>(buf_alloc(BUFFER_SIZE));
    if (b.in && count > 1) b.out = static_cast<uint8_t *>(buf_alloc(BUFFER_SIZE));
    if (!b.in || (count > 1 && !b.out)) {
        if (b.in) buf_free(b.in);
        complete(ST_MEMORY);
    }
    return b;
}

inline void give_back(Buffers &b) {
    if (b.in) buf_free(b.in);
    if (b.out) buf_free(b.out);
    b.in = b.out = nullptr;
}

} // namespace arc
