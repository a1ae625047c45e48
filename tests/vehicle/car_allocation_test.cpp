// The car step must not allocate: this executable replaces the global allocation functions with counting ones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/car_fixtures.h"
#include "support/rigid_fixtures.h"
#include "physics/rigid_body.h"

namespace {
// Counts calls to the replaced operator new forms, not bytes and not direct malloc calls. Relaxed
// order is enough, as no other data is published through the counter.
std::atomic<long> gAllocations{0};

void* Allocate(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // operator new must return a real pointer even for size 0, so one byte is requested then.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc is given a multiple of the alignment: 100 bytes at alignment 64 become (100 +
    // 63) / 64 * 64 = 128. A size of 0 rounds to 0, and one whole alignment unit is requested
    // instead.
    std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
// Memory from both malloc and aligned_alloc goes back through free, so every delete form can share
// it. The forms must be replaced together with the new forms, or a block could reach a delete that
// does not match its allocation.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

TEST(CarAllocation, DrivingStepsAllocateNothing) {
    ResetCarTestState();
    gPhysicsServices.world = FlatTrackWorld();
    Car car;
    BuildTestCar(car);
    for (int i = 0; i < 300; ++i) StepCar(car);  // settled
    car.velocity = {0, 10, 0};
    // Spin equal to road speed over tyre radius starts the wheels rolling without slip. The engine
    // speed is matched to the same 10 m/s below.
    for (int i = 0; i < 4; ++i) car.wheels[i].spinSpeed = 10 / car.axles[0].tyreRadius;
    car.drivetrain.gear = 2;
    car.engine.Restart();
    car.engine.speed = car.drivetrain.EngineSpeedAtRoadSpeed(10);
    car.controls[ControlThrottle] = 40000;

    // Counting starts after building and settling, so what those steps allocate does not matter.
    long before = gAllocations.load();
    for (int i = 0; i < 1000; ++i) {
        // Steers to either side of the centre word, changing every 200 steps: 0x7400 for steps 0
        // to 199, 0x8C00 for 200 to 399, and so on.
        car.controls[ControlSteer] = static_cast<uint16_t>(0x8000 + ((i / 200) % 2 ? 0x0C00 : -0x0C00));
        StepCar(car);
    }
    // The difference is taken before the expectations, whose own allocations would be counted too.
    long during = gAllocations.load() - before;
    ResetPhysicsServices();

    EXPECT_EQ(during, 0);
    EXPECT_GT(car.speed, 3.0f) << "the car was meant to be driving";
    // The counter sees allocations at all.
    long probe = gAllocations.load();
    // Calling operator new directly and storing the result in a volatile pointer keeps the
    // compiler from dropping the unused allocation.
    void* volatile block = ::operator new(16);
    ::operator delete(block);
    EXPECT_EQ(gAllocations.load(), probe + 1);
}

}  // namespace
