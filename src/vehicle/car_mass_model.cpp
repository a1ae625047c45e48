// The car's mass model: the definition's frame of rods, the engine and gearbox blocks, the seats, the wheels and
// the people on board, summed into a mass, a centre of mass and an inertia tensor. The terms about the body
// origin are kept in massWithoutBallast (fuel and added mass are added by ClampAddedMass and
// ComputeMassProperties); the sprung part leaves out the wheels.
#include <cmath>

#include "core/vector_maths.h"
#include "vehicle/car.h"
#include "vehicle/vehicle_class.h"

using namespace vecmath;

namespace {

constexpr float PersonMass = 35.0f;        // each of the two boxes of a seated person
constexpr float WideRow = 0.35f;           // m: room for a middle passenger
constexpr float FixedToMetres = 1.0f / 65536.0f;

// Mass, first moments and the inertia tensor about the body origin.
struct MassSums {
    float mass = 0;
    FloatVec3 moment = {0, 0, 0};
    FloatMat3 inertia = {};

    void AddPoint(float m, const FloatVec3& c) {
        mass += m;
        moment = Add(moment, Scale(c, m));
        const float p[3] = {c.x, c.y, c.z};
        for (int i = 0; i < 3; ++i) {
            int j = (i + 1) % 3, k = (i + 2) % 3;
            inertia.m[i][i] += m * (p[j] * p[j] + p[k] * p[k]);
            for (int q = 0; q < 3; ++q)
                if (q != i) inertia.m[i][q] -= m * p[i] * p[q];
        }
    }
    // A box of half sizes h about its own centre.
    void AddBox(float m, const FloatVec3& centre, const FloatVec3& h) {
        AddPoint(m, centre);
        inertia.m[0][0] += m * (1.0f / 3.0f) * (h.y * h.y + h.z * h.z);
        inertia.m[1][1] += m * (1.0f / 3.0f) * (h.x * h.x + h.z * h.z);
        inertia.m[2][2] += m * (1.0f / 3.0f) * (h.x * h.x + h.y * h.y);
    }
    // A thin rod from a to b: a third of the mass times the squared half extents, products included.
    void AddRod(float m, const FloatVec3& a, const FloatVec3& b) {
        AddPoint(m, Scale(Add(a, b), 0.5f));
        FloatVec3 e = Scale(Sub(b, a), 0.5f);
        const float p[3] = {e.x, e.y, e.z};
        float k = m * (1.0f / 3.0f);
        for (int i = 0; i < 3; ++i) {
            int j = (i + 1) % 3, l = (i + 2) % 3;
            inertia.m[i][i] += k * (p[j] * p[j] + p[l] * p[l]);
            for (int q = 0; q < 3; ++q)
                if (q != i) inertia.m[i][q] -= k * p[i] * p[q];
        }
    }
};

FloatVec3 Mirrored(FloatVec3 v) {
    v.x = -v.x;
    return v;
}

FloatVec3 PointOf(const ModelPointRecord& p) {
    return {float(p.x) * FixedToMetres, float(p.y) * FixedToMetres, float(p.z) * FixedToMetres};
}

// A seat: a back and a cushion, as two boxes placed from the seat point.
void AddSeat(MassSums& s, const FloatVec3& seat, float halfWidth) {
    s.AddBox(5.0f, Add(seat, {0, -0.5f, 0.05f}), {halfWidth, 0.05f, 0.3f});
    s.AddBox(10.0f, Add(seat, {0, -0.1f, 0.3f}), {halfWidth, 0.3f, 0.1f});
}

void AddPerson(MassSums& s, const FloatVec3& seat) {
    s.AddBox(PersonMass, Add(seat, {0, -0.65f, 0.2f}), {0.15f, 0.1f, 0.25f});
    s.AddBox(PersonMass, Add(seat, {0, -0.3f, 0.5f}), {0.15f, 0.4f, 0.1f});
}

}  // namespace

void Car::ComputeMassModel(int pass) {
    if (pass != 1 && pass != 2) return;
    MassSums sprung, unsprung;

    // The frame: each line is a rod, and its mirror image unless it already spans the centre line.
    for (CarMassLine& line : massLines) {
        line.mass = 0;
        if (line.first < 0 || line.second < 0) continue;
        if (size_t(line.first) >= modelPoints.size() || size_t(line.second) >= modelPoints.size()) continue;
        FloatVec3 a = PointOf(modelPoints[size_t(line.first)]);
        FloatVec3 b = line.first == line.second ? Mirrored(a) : PointOf(modelPoints[size_t(line.second)]);
        float m = std::sqrt(LengthSquared(Sub(b, a))) * line.massPerMetre;
        line.mass = m;
        sprung.AddRod(m, a, b);
        if (line.first != line.second) sprung.AddRod(m, Mirrored(a), Mirrored(b));
    }

    // Engine block, and the gearbox block with the tank's box size.
    float block[3];
    engine.GetBlockSize(block, (definitionFlags & 0x40) == 0);
    float engineMass = engine.GetMass();
    sprung.AddBox(engineMass, figures.enginePosition, {block[0], block[1], block[2]});
    FloatVec3 tankBox;
    if (definitionFlags & DefinitionTankFigure) {
        float h = std::cbrt(0.002f * figures.tankFigure) * 0.5f;
        tankBox = {h, h, 0.5f * h};
        tankCapacity = figures.tankFigure;
    } else {
        float factor = carType >= 0 && carType < VehicleClassCount ? gVehicleClasses[carType].massBoxFactor : 1.0f;
        float l = 0.33f * (block[0] + block[1] + block[2]) * factor;
        tankBox = {1.1f * l, 0.7f * l, 0.5f * l};
        tankCapacity = 8000.0f * tankBox.x * tankBox.y * tankBox.z;
    }
    sprung.AddBox(GearboxMassShare * engineMass, figures.gearboxPosition, tankBox);

    // Seats.
    bool offCentre = false, row = false;
    GetDriveFlags(offCentre, row);
    AddSeat(sprung, figures.driverSeat, 0.2f);
    if (offCentre) AddSeat(sprung, Mirrored(figures.driverSeat), 0.2f);
    const FloatVec3& r = figures.passengerRow;
    if (row) AddSeat(sprung, {0, r.y, r.z}, std::fabs(r.x) + 0.2f);

    // The fuel counts in every step (ComputeMassProperties); here only its box.
    float side = std::cbrt(tankCapacity * 0.0004f) * 0.5f;
    tankHalfSize = {side, side, side};

    if ((definitionFlags & DefinitionAxleBodyMass) && wheelCount > 0) {
        const Wheel& w = wheels[0];
        sprung.AddBox(figures.axleBodyMass, {0, w.geometry.y, w.attachmentOffset.z}, figures.axleBodyHalfSize);
    }

    for (int i = 0; i < wheelCount; ++i) {
        const Wheel& w = wheels[i];
        const Axle& axle = axles[w.axleIndex == 1 ? 1 : 0];
        float radius = axle.tyreRadius;
        FloatVec3 centre = Add(Add(w.attachmentOffset, w.centreOffset), {0, 0, radius});
        unsprung.AddBox(w.wheelMass, centre, {0.5f * axle.tyreWidth, radius, radius});
    }

    passengerMask = 0;
    if (driverModelIndex != -1) {
        AddPerson(sprung, figures.driverSeat);
        uint8_t wanted = setup ? setup->driverAnimation : 0;
        auto seat = [&](int slot, const FloatVec3& at) {
            if (!((wanted >> (2 * slot)) & 3)) return;
            passengerSeats[slot] = at;
            passengerMask = uint8_t(passengerMask | (1u << slot));
            AddPerson(sprung, at);
        };
        if (offCentre) seat(0, Mirrored(figures.driverSeat));
        if (row) {
            seat(1, {-r.x, r.y, r.z});
            if (r.x >= WideRow) seat(2, {0, r.y, r.z});
            seat(3, r);
        }
    }

    CarMassBase& base = massWithoutBallast;
    float total = sprung.mass + unsprung.mass;
    if (pass == 1) {
        if (!(total > 0)) return;
        base.mass = total;
        base.centre = Scale(Add(sprung.moment, unsprung.moment), 1.0f / total);
        base.sprungMass = sprung.mass;
        base.sprungCentre = sprung.mass > 0 ? Scale(sprung.moment, 1.0f / sprung.mass) : base.centre;
        float t = setup ? float(setup->addedMassPosition) * 0.01f : 0.5f;
        ballastPosition = Add(figures.ballastFront, Scale(Sub(figures.ballastRear, figures.ballastFront), t));
        mass = total;
        centreOfMass = base.centre;
        return;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) base.inertia.m[i][j] = sprung.inertia.m[i][j] + unsprung.inertia.m[i][j];
    // About the centre of mass, inverted.
    MassSums centred;
    centred.inertia = base.inertia;
    centred.AddPoint(-total, base.centre);
    inertia = centred.inertia;
    InverseMat3(inertia, inverseInertia);
}
