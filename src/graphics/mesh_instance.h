// The base of a world object's built display level, as the world keeps it between rebuilds.
#pragma once

#include <cstdint>

// A built display level. The graphics engine derives its mesh instances from this; the world only keeps the
// distance range in which the instance stays in use (far -1: no upper limit).
class MeshInstance {
public:
    virtual ~MeshInstance() = default;
    virtual bool IsEmpty() const { return false; }
    int32_t nearDistance = 0, farDistance = -1;  // 16.16 m
};
