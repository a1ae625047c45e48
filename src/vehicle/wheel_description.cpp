/*
 * Reads and writes the car-definition figures of a wheel record and clears such records. The
 * fields are stored by position alone, so the reader and the writer must keep the same order.
 * Reading works on a local copy that replaces the record only after the whole input has passed, so
 * a failed read leaves the old figures and render objects in place. Writing uses the layout with
 * rim bytes, which has to be read back with version 251 or later.
 */
#include "vehicle/wheel_description.h"

#include <cmath>

#include "core/binary_stream.h"

namespace {

constexpr int FirstVersionWithRimBytes = 251;

// Does not check for failure; the caller tests the stream once after its last read.
void ReadFloats(BinaryStream& s, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s.ReadFloat();
}

void WriteFloats(BinaryStream& s, const float* values, int n) {
    for (int i = 0; i < n; ++i) s.WriteFloat(values[i]);
}

// Covers the floats that are read and kept; a float added to the format needs an entry here too.
bool AllFinite(const WheelDescriptionData& d) {
    const float values[] = {d.tyreWidth,      d.aspectRatio,    d.rimRadius,      d.rimWidth,
                            d.tyreValuesA[0], d.tyreValuesA[1], d.tyreValuesB[0], d.tyreValuesB[1],
                            d.tyreValuesB[2], d.lateralOffset,  d.tyreValuesC[0], d.tyreValuesC[1],
                            d.tyreValuesC[2]};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

bool ReadWheelDescription(WheelDescription& description, BinaryStream& s, int version) {
    WheelDescriptionData d;
    d.tyreWidth = s.ReadFloat();
    d.aspectRatio = s.ReadFloat();
    d.rimRadius = s.ReadFloat();
    d.rimWidth = s.ReadFloat();
    d.physicsByte = s.ReadByte();
    d.rimEdgeWidening = s.ReadByte();
    d.rimLipDepth = s.ReadByte();
    d.noBulge = s.ReadByte();
    ReadFloats(s, d.tyreValuesA, 2);
    if (version >= FirstVersionWithRimBytes) {
        d.rimInset = s.ReadByte();
        d.rimShading = s.ReadByte();
        d.rimFaceSize = s.ReadByte();
        d.rimFaceOffset = s.ReadByte();
    } else {
        // Read and dropped to keep the later fields aligned.
        s.ReadFloat();
    }
    ReadFloats(s, d.tyreValuesB, 3);
    d.lateralOffset = s.ReadFloat();
    // An ignored float, for which the writer puts 0.
    s.ReadFloat();
    ReadFloats(s, d.tyreValuesC, 3);
    if (!s.Ok() || !AllFinite(d)) return false;
    // Freed only once the new figures are accepted, because these objects belong to the old ones.
    FreeWheelRecord(description);
    // Assigns the data part alone. Values not in the stream, such as tyreType and the profile,
    // fall back to their defaults and must be set again afterwards.
    static_cast<WheelDescriptionData&>(description) = d;
    return true;
}

void WriteWheelDescription(const WheelDescriptionData& d, BinaryStream& s) {
    s.WriteFloat(d.tyreWidth);
    s.WriteFloat(d.aspectRatio);
    s.WriteFloat(d.rimRadius);
    s.WriteFloat(d.rimWidth);
    s.WriteByte(d.physicsByte);
    s.WriteByte(d.rimEdgeWidening);
    s.WriteByte(d.rimLipDepth);
    s.WriteByte(d.noBulge);
    WriteFloats(s, d.tyreValuesA, 2);
    s.WriteByte(d.rimInset);
    s.WriteByte(d.rimShading);
    s.WriteByte(d.rimFaceSize);
    s.WriteByte(d.rimFaceOffset);
    WriteFloats(s, d.tyreValuesB, 3);
    s.WriteFloat(d.lateralOffset);
    // Fills the place of the float that the reader skips.
    s.WriteFloat(0);
    WriteFloats(s, d.tyreValuesC, 3);
}

void InitWheelRecord(WheelDescription& record) {
    FreeWheelRecord(record);
    static_cast<WheelDescriptionData&>(record) = WheelDescriptionData{};
}

// Figures and profile stay as they are, and a call on a record without render objects does
// nothing.
void FreeWheelRecord(WheelDescription& record) {
    record.wheelObject.reset();
    record.rimObject.reset();
}
