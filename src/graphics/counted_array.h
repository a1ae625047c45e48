// A 32-bit count and its 32-bit items, the form in which several files store a list (the path data of a
// track among them). In a file: the count, then the items as one block, little-endian.
#pragma once

#include <cstdint>
#include <vector>

class BinaryStream;

struct CountedArray {
    std::vector<uint32_t> words;

    uint32_t Count() const { return static_cast<uint32_t>(words.size()); }
    void Free();     // no items, nothing held
    void Destroy();  // the same, for owners that tear down a list of arrays
    // Reads the count and the items; a negative count, one above limit or one past the stream's end fails
    // the stream and leaves the array empty.
    bool ReadWords(BinaryStream& stream, uint32_t limit);
    // The inverse of ReadWords; false (stream failed, nothing written) when the count is above limit.
    bool WriteWords(BinaryStream& stream, uint32_t limit) const;
    // Reverses the bit order (bit 0 with bit 7, ...) of the third byte of every item; a track driven in
    // reverse needs it of its path data.
    void ReverseByte2Bits();
};
