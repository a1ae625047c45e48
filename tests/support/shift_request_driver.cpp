/*
 * Turns the gear changes of a wrapped AI driver into shift requests. Step lets the inner driver
 * act, notes the gear it chose, puts the old gear back and sets the shift control words until the
 * gearbox arrives or the hold runs out.
 */
#include "support/shift_request_driver.h"

#include "race/ai_driver.h"
#include "vehicle/car.h"

namespace {

class ShiftRequestDriver final : public AIDriver {
public:
    explicit ShiftRequestDriver(std::unique_ptr<AIDriver> inner) : inner_(std::move(inner)) {}
    void Step(Car& car, bool viewed) override {
        const uint8_t before = car.drivetrain.gear;
        if (inner_) inner_->Step(car, viewed);
        const uint8_t wanted = car.drivetrain.gear;
        car.drivetrain.gear = before;
        // If the inner driver moves from gear 2 to 3, the car stays in 2 and shift-up is held for
        // up to 30 steps. A newer choice replaces the target and restarts the hold.
        if (wanted != before) {
            target_ = wanted;
            hold_ = HoldSteps;
        }
        // Ends the request on arrival, so the gearbox is not asked to shift past the target.
        if (hold_ > 0 && car.drivetrain.gear == target_) hold_ = 0;
        const bool up = hold_ > 0 && target_ > car.drivetrain.gear;
        const bool down = hold_ > 0 && target_ < car.drivetrain.gear;
        car.controls[ControlShiftUp] = up ? 1 : 0;
        car.controls[ControlShiftDown] = down ? 1 : 0;
        if (hold_ > 0) --hold_;
    }
    void Reset(int start) override {
        hold_ = 0;
        if (inner_) inner_->Reset(start);
    }

private:
    static constexpr int HoldSteps = 30;
    std::unique_ptr<AIDriver> inner_;
    uint8_t target_ = 0;
    int hold_ = 0;
};

}  // namespace

std::unique_ptr<AIDriver> MakeShiftRequestDriver(Race& race, int slot) {
    return std::make_unique<ShiftRequestDriver>(CreateAIRacingDriver(race, slot));
}
