// Skid marks: one ring of 8192 segments shared by all cars. The segments of one wheel's mark are chained, so
// consecutive segments share an edge and draw as one strip; the oldest marks fade out before they are
// overwritten. Points are 16.16 metres.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

constexpr int SkidMarkSegments = 8192;
constexpr int SkidMarkFadeSegments = 512;
constexpr int SkidMarkQuadsPerBatch = 2048;
constexpr int SkidMarkBatchLimit = 4;
constexpr uint16_t SkidMarkNoNode = 0xFFFF;
constexpr uint8_t SkidMarkNotDrawn = 255;

struct SkidMarkSegment {
    FixedVec3 left, right;
    int32_t previous;   // index of the segment this one continues, -1 at the start of a mark
    int32_t next;       // index of the continuing segment, -1 at the end
    uint16_t node;      // path node of the car, SkidMarkNoNode without one
    uint8_t intensity;  // darkness 0..255
    uint8_t batch;      // drawing scratch: the batch the vertices went into
    uint16_t firstVertex;
    uint8_t chain;      // extension counter
    // The bounding sphere of the quad from the predecessor's edge to this one's, kept as the points change so
    // that a frame's view test of a segment is one sphere test.
    FixedVec3 quadCentre;
    int32_t quadRadius;
};

struct SkidMarkRing {
    SkidMarkSegment segments[SkidMarkSegments];
    int writeIndex = 0;
    bool wrapped = false;
};
extern SkidMarkRing gSkidMarks;  // for the whole run; cleared when a race or replay resets its cars

void ClearSkidMarks();
// Returns the index the caller keeps as the wheel's previous index for the next step (-1 starts a mark).
int AddSkidMark(const FixedVec3& left, const FixedVec3& right, float intensity, int previous, uint16_t node);
// Draws the ring; nodes in [firstNode, endNode) (wrapping when endNode <= firstNode); both 0: every segment.
void DrawSkidMarks(int firstNode, int endNode);

// What a draw would give each segment (for the drawing and for tests): the faded intensity.
int FadedSkidIntensity(int index);
bool SkidMarkNodeDrawn(uint16_t node, int firstNode, int endNode);
