// The wheel record of one axle: the tyre and rim figures of the car definition, the values derived from them and
// the profile (points in the plane of lateral offset and distance from the axle, and the faces between them)
// that the wheel drawing sweeps around the axle. Lengths in metres unless named otherwise; lateral offsets are
// negative towards the car's inside.
#pragma once

#include <cstdint>
#include <memory>

class BinaryStream;

constexpr int MaxProfilePoints = 64;
constexpr int MaxProfileFaces = 32;

struct ProfilePoint {
    float lateral = 0, distance = 0;
    float normal[2] = {};    // lateral and radial part
    float v = 0;             // texture v
    uint8_t colour[4] = {};
    uint8_t kind = 0;        // 0 rim, 1 bead, 2 sidewall, 3 tread
    uint8_t spare = 0;
    uint8_t neighbours[2] = {};
};

struct ProfileFace {
    int32_t first = 0, second = 0;
    float normal[2] = {};
};

// What the wheel drawing builds for the record and the record owns: the fitted wheel model and the rim mesh.
class WheelRenderObject {
public:
    virtual ~WheelRenderObject() = default;
};

// The figures of the car definition, the derived values and the profile: everything but the render objects.
struct WheelDescriptionData {
    // From the car definition, in file order
    float tyreWidth = 0;        // W
    float aspectRatio = 0;      // h: sidewall height / width
    float rimRadius = 0;        // m
    float rimWidth = 0;         // u
    uint8_t physicsByte = 0;
    uint8_t rimEdgeWidening = 0;  // mm
    uint8_t rimLipDepth = 0;      // mm
    uint8_t noBulge = 0;
    float tyreValuesA[2] = {};    // kept for the physics
    uint8_t rimInset = 0;         // mm
    uint8_t rimShading = 0;       // tenths
    uint8_t rimFaceSize = 0;      // mm
    uint8_t rimFaceOffset = 0;    // mm
    float tyreValuesB[3] = {};    // kept for the physics
    float lateralOffset = 0;      // the tyre's lateral offset
    float tyreValuesC[3] = {};    // kept for the physics

    // Set by the car and the profile building
    int32_t tyreType = 0;
    uint8_t roundShoulder = 0;
    float tyreRadius = 0;         // R = h W + m
    float crownRadius = 0;
    float contactWidth = 0;
    float physicsValues[3] = {};
    int32_t boundingRadius = 0;   // 16.16
    int32_t detailDistances[2] = {};  // 16.16
    ProfilePoint points[MaxProfilePoints];
    int32_t pointCount = 0;
    int32_t firstRimPoint = 0;
    ProfileFace faces[MaxProfileFaces];
    int32_t faceCount = 0;
};

struct WheelDescription : WheelDescriptionData {
    std::unique_ptr<WheelRenderObject> wheelObject;  // the wheel model fitted to the rim
    std::unique_ptr<WheelRenderObject> rimObject;    // the swept rim mesh
};

// Tyre radius R = h x W + m.
inline float TyreRadiusOf(const WheelDescriptionData& d) { return d.aspectRatio * d.tyreWidth + d.rimRadius; }

// Reads the figures of one description (version: the car definition's). Streams up to version 250 carry one
// ignored float instead of the four rim bytes, which stay 0. The render objects are cleared. False when the
// stream ran short or a figure is not finite.
bool ReadWheelDescription(WheelDescription& description, BinaryStream& stream, int version);
void WriteWheelDescription(const WheelDescriptionData& description, BinaryStream& stream);  // the latest form

void InitWheelRecord(WheelDescription& record);  // cleared whole
void FreeWheelRecord(WheelDescription& record);  // the render objects deleted and cleared
