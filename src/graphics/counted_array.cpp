/*
 * Loads, saves and bit-flips a counted list of 32-bit words; loading checks the count before the
 * list is sized, and the stream's failed state carries errors between the calls.
 */
#include "graphics/counted_array.h"

#include "core/binary_stream.h"

void CountedArray::Free() {
    words.clear();
    // clear() alone keeps the capacity.
    words.shrink_to_fit();
}

void CountedArray::Destroy() { Free(); }

bool CountedArray::ReadWords(BinaryStream& stream, uint32_t limit) {
    Free();
    int32_t count = stream.ReadInt();
    if (!stream.Ok() || count < 0 || !stream.CheckCount(static_cast<uint32_t>(count), limit, 4)) {
        stream.Fail();
        return false;
    }
    words.resize(static_cast<uint32_t>(count));
    for (uint32_t& word : words) word = stream.ReadUInt();
    if (stream.Ok()) return true;
    // A read that broke off part way must not leave half a list.
    Free();
    return false;
}

bool CountedArray::WriteWords(BinaryStream& stream, uint32_t limit) const {
    if (words.size() > limit || words.size() > INT32_MAX) {
        stream.Fail();
        return false;
    }
    stream.WriteInt(static_cast<int32_t>(words.size()));
    for (uint32_t word : words) stream.WriteUInt(word);
    return !stream.Failed();
}

void CountedArray::ReverseByte2Bits() {
    for (uint32_t& word : words) {
        uint32_t byte = (word >> 16) & 0xFF;
        uint32_t reversed = 0;
        // Bit n moves to bit 7 - n: 0x06 becomes 0x60, and a second pass restores it.
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1u << bit)) reversed |= 0x80u >> bit;
        word = (word & 0xFF00FFFFu) | (reversed << 16);
    }
}
