// How a resource reaches the device that made it: the device is told when a resource goes away (so it unbinds
// it), and a resource that outlives its device sees a null device and fails its calls.
#pragma once

#include <memory>

#include "platform/gfx/gfx_types.h"

namespace gfx {

class Resource;

class LinkedDevice {
public:
    virtual void ForgetResource(Resource* r) = 0;
    virtual Result CheckLock() { return Result::Ok; }  // a test device may refuse locks

protected:
    ~LinkedDevice() = default;
};

struct DeviceLink {
    LinkedDevice* device = nullptr;
};

using DeviceLinkPtr = std::shared_ptr<DeviceLink>;

}  // namespace gfx
