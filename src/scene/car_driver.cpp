// The driver and the steering wheel of a car drawing.
#include "scene/car_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/vector_maths.h"
#include "core/fixed_math.h"
#include "graphics/render_object.h"
#include "scene/car_drawing.h"
#include "scene/car_forces.h"
#include "scene/car_meshes.h"
#include "scene/car_model.h"
#include "scene/helmet.h"
#include "scene/human_driver.h"
#include "scene/human_figure.h"
#include "scene/human_system.h"
#include "scene/world_drawing.h"
#include "vehicle/car.h"

namespace {

constexpr float AngleUnits = 65536.0f / (2 * PiFloat);  // 16-bit angle units per radian
constexpr float HeadCullRadius = 2.0f;           // m
constexpr float ClosedBodyReach = 12.0f;          // m
// Both sides are in 16.16, so 768 stands for a radius of about 0.0117 of the distance: a wheel of
// radius 0.2 m (13107) is drawn up to L of about 17 m.
constexpr int PartSizeLimit = 768;                // size / L in 16.16 above which a part is worth drawing

using vecmath::ToFixed;

FixedVec3 SeatPoint(const Car& car) {
    const FloatVec3& s = car.figures.driverSeat;
    return {ToFixed(s.x), ToFixed(s.y), ToFixed(s.z)};
}

void DrawSteeringWheels(const Car& car, RenderObject& level, const FixedPlacement& carView, float L, bool detail,
                        DriverDrawOutcome& out) {
    for (auto& child : level.children) {
        if (child->kind != 2) continue;
        // L counts as at least 1 m, which keeps a camera inside the car from dividing by zero. The
        // negated test also skips a part whose ratio is not a number.
        if (!(double(child->radius) / std::max(L, 1.0f) > PartSizeLimit)) continue;
        if (detail) {
            out.wheels += QueuePartInstanceAt(carView, *child, SteeringWheelPlacement(car, *child));
            continue;
        }
        // The immediate draw takes the part's place from the part itself, so the turned placement
        // is swapped in and the old one put back. Without that, the next drawing would turn an
        // already turned wheel and add the seat point twice.
        const FixedPlacement own = child->ownPlacement;
        child->ownPlacement = SteeringWheelPlacement(car, *child);
        child->Draw(true, carView, 0);
        child->ownPlacement = own;
        ++out.wheels;
    }
}

}  // namespace

float SteeringWheelTurn(const Car& car) {
    // Degrees to radians. Without a setup, or with a lock of zero, the rim stays straight and the
    // division below is not reached.
    const float lock = car.setup ? float(car.setup->maxSteeringLock) * PiFloat / 180.0f : 0.0f;
    if (!(lock > 0)) return 0;
    // The turn is in proportion to the lock: 10 degrees of steering with a 20 degree lock gives
    // 0.785 rad, an eighth of a turn. A result that is not finite becomes 0, since the caller
    // rounds it to an integer.
    const float turn = car.aids.steerAngle / lock * SteeringWheelTurnAtLock;
    return std::isfinite(turn) ? turn : 0.0f;
}

FixedPlacement SteeringWheelPlacement(const Car& car, const RenderObject& part) {
    // Anticlockwise as the driver sees it, looking along +y, is a negative turn about y.
    const int32_t units = RoundToInt32(double(-SteeringWheelTurn(car)) * AngleUnits);
    const FixedMat3 turn = RotationYFixed(uint16_t(units));
    FixedPlacement out;
    // The turn goes on the right, so it acts in the wheel's own axes before the tilt. The other
    // order would swing the tilted rim about the car's y axis.
    MultiplyFixedMat3(part.ownPlacement.matrix, turn, out.matrix);
    const FixedVec3 seat = SeatPoint(car);
    out.position = {seat.x + part.ownPlacement.position.x, seat.y + part.ownPlacement.position.y,
                    seat.z + part.ownPlacement.position.z};
    return out;
}

void EnsureHelmetSkin(const Car& car, CarDisplayModel& display) {
    // While the helmet itself is not loaded the flag stays clear, so a later drawing tries again.
    // Once set, a new helmet name has no effect until something clears the flag.
    if (display.helmetSkinLoaded || !HelmetLoaded()) return;
    LoadHelmetSkin(display.helmetSkin, car.helmetName[0] ? car.helmetName : DefaultSkinName);
    display.helmetSkinLoaded = true;
}

FixedMat3 HelmetHalfTurn(const FixedMat3& head) {
    FixedMat3 out;
    MultiplyFixedMat3(head, RotationXFixed(0x8000), out);
    return out;
}

bool InteriorShows(const Car& car, float L, float upFactor) {
    // The limit grows with the view from above: at L = 15 m a closed body hides the interior for a
    // factor of 0 (limit 12) and shows it for 0.5 (limit 18). Bodies without the flag show it at
    // every distance.
    return !((car.definitionFlags & 1u) && L >= ClosedBodyReach + ClosedBodyReach * upFactor);
}

// Works in stages, wheels first and then the driver, and returns what was drawn so far as soon as
// a stage rules out the rest. An outcome with wheels but no figure or helmet is therefore normal.
DriverDrawOutcome DrawCarDriver(Car& car, CarDisplayModel& display, const FixedPlacement& carView, int kind,
                                int level, float L, float upFactor, int driverAndWheel, bool detail) {
    DriverDrawOutcome out;
    if (level < 0 || level >= display.lodCount) return out;
    const bool ownView = kind == DrawInCar || kind == DrawCustomView;
    // An ordinary view shows the interior only at the finest level; the force display shows it always.
    const bool analysis = gForceDisplay != 0;
    const bool parts = ownView || (kind == DrawOrdinary && level == 0) || analysis;
    const bool interior = parts && (analysis || InteriorShows(car, L, upFactor));
    // The in-car and custom views go by the caller's choice alone; the other kinds follow the
    // distance test in `interior`.
    if (parts && (ownView ? driverAndWheel != 2 : interior)) DrawSteeringWheels(car, *display.lods[level], carView, L, detail, out);

    if ((kind < DrawInCar && !analysis) || car.driverModelIndex < 0) return out;
    if (ownView && driverAndWheel != 0) return out;
    // The moves are brought up to date before steerMove is read, because the pose, the bone count
    // and the keys below come from it.
    car.UpdateDriverMoves();
    FloatVec3 head;
    if (!car.steerMove || !PoseDriverForSteering(car, head)) return out;
    const int figures = int(gHumanSystem.figures.size());
    // An index past the loaded figures falls back to figure 0.
    const FigureEntry* entry = GetFigureEntry(car.driverModelIndex < figures ? car.driverModelIndex : 0);
    if (!entry) return out;
    const FixedVec3 seat = SeatPoint(car);
    FixedVec3 headInView;
    TransformPoint(carView, {seat.x + ToFixed(head.x), seat.y + ToFixed(head.y),
                             seat.z + ToFixed(head.z)},
                   headInView);
    const float headAt[3] = {float(headInView.x / 65536.0), float(headInView.y / 65536.0),
                             float(headInView.z / 65536.0)};
    // 256 is taken as wholly out of view. The sphere sits around the head, so this ends the
    // drawing of both body and helmet.
    if (CullSphere(headAt, HeadCullRadius) == 256) return out;

    HumanFigure figure;
    figure.entry = entry;
    figure.position = seat;
    const int bones = car.steerMove->boneCount;
    figure.boneCount = bones;
    figure.pose.resize(size_t(bones));
    std::memcpy(figure.pose.data(), car.steerMove->keys.data(), size_t(bones) * sizeof(AnimationKey));
    const int figureLevel = figure.ChooseLevel(ToFixed(L));
    if (figureLevel < 0) return out;
    out.level = figureLevel;
    // The body needs the interior to show but the helmet below does not, so a distant closed car
    // can still have its helmet drawn.
    if (interior) {
        figure.Draw(carView, figureLevel);
        out.figure = true;
    }
    // The bone count is tested because the helmet hangs on pose[0], which an empty pose lacks.
    if ((entry->flags & HumanDriverModel) && HelmetLoaded() && bones > 0) {
        EnsureHelmetSkin(car, display);
        // The helmet is modelled centred on the head and a half turn about x from the head's axes, which the
        // drawing undoes, except in the in-car view.
        FixedPlacement seatPlacement, inCar, placed;
        seatPlacement.matrix = ScaledIdentityFixed(65536);
        seatPlacement.position = seat;
        ComposePlacement(seatPlacement, PlacementFromKey(figure.pose[0]), inCar);
        if (kind != DrawInCar) inCar.matrix = HelmetHalfTurn(inCar.matrix);
        ComposePlacement(carView, inCar, placed);
        const int helmetLevel = std::min(figureLevel, HelmetLevelCount() - 1);
        // Without detail, or when no mesh is to be had, the helmet is drawn at once with the skin
        // that was just ensured.
        Mesh* helmet = detail ? HelmetMesh(display) : nullptr;
        if (helmet) {
            out.helmet = QueueDriverInstance(helmet, placed, helmetLevel);
        } else {
            DrawHelmet(placed, helmetLevel, display.helmetSkin);
            out.helmet = true;
        }
    }
    return out;
}
