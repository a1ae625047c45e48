// The seeded 16-bit generator every floor may draw from: the world's step generator and the frame's general one.
#pragma once

#include <cstdint>

// A 16-bit generator stepped x <- 5x + 1 (mod 65536).
struct Random16 {
    uint16_t value = 0;
    uint16_t Next() {
        value = static_cast<uint16_t>(5u * value + 1u);
        return value;
    }
};
