// Standing figures and crowd rows: which people stand where, in which pose and at which size, chosen from the
// shared step generator so that every machine of a race sees the same crowd. The human system makes and draws
// the figures through gPeopleServices.
#include <algorithm>
#include <cmath>

#include "core/fixed_math.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_services.h"

// Chooses people for a world and hands each choice to the figure service, whose callbacks may be
// absent. CreateWorldPeople seeds the shared generator from the race, visits the objects in their
// stored order and then puts the generator back. Each crowd place moves the main sequence on by
// exactly one draw, while a standing figure uses as many as its pose search takes, so the object
// order and the model table must agree between machines.
PeopleServices gPeopleServices;

namespace {

constexpr int MaxDraws = 64;  // a model or pose that never qualifies gives no figure

// An empty table counts as no table, so callers may take a draw modulo its size without dividing
// by zero.
const std::vector<PersonModel>* Models() {
    const std::vector<PersonModel>* m = gPeopleServices.models ? gPeopleServices.models() : nullptr;
    return m && !m->empty() ? m : nullptr;
}

// Clearing the handle makes a second call harmless, and it is cleared even when no service is
// there to free it.
void Free(PersonChoice& p) {
    if (p.figure && gPeopleServices.freeFigure) gPeopleServices.freeFigure(p);
    p.figure = nullptr;
}

void Make(PersonChoice& p) {
    if (gPeopleServices.makeFigure) gPeopleServices.makeFigure(p);
}

}  // namespace

// ---- standing figures

StandingFigure::~StandingFigure() { FreeFigures(); }

void StandingFigure::Place() {
    WorldObject::Place();
    sphereCentre = {x, y, RoundToInt32(height * FixedScale)};
    sphereRadius = 2 * FixedOne;
}

void StandingFigure::FreeFigures() {
    Free(person);
    hasFigure = false;
}

void StandingFigure::CreateFigure() {
    FreeFigures();
    const std::vector<PersonModel>* models = Models();
    const int model = gPeopleServices.defaultModel ? gPeopleServices.defaultModel() : -1;
    if (!models || model < 0 || model >= int(models->size())) return;
    PersonChoice p;
    p.model = model;
    p.position = {x, y, RoundToInt32(height * FixedScale)};
    p.heading = heading;
    // Mode 2 stays in force only for a model without poses; otherwise a pose with group bit 1 must
    // be drawn, and failing that no figure is made.
    p.poseMode = 2;
    const auto& poses = (*models)[size_t(model)].poses;
    if (!poses.empty()) {
        int attempt = 0;
        for (; attempt < MaxDraws; ++attempt) {
            const int pose = int(gStepRandom.Next() % poses.size());
            if (poses[size_t(pose)].groupMask & 1) {
                p.pose = pose;
                p.poseMode = 0;
                break;
            }
        }
        if (attempt == MaxDraws) return;
    }
    person = p;
    hasFigure = true;
    Make(person);
}

// ---- crowd rows

void CrowdRow::Place() {
    WorldObject::Place();
    // 32768 is half of the 16.16 unit, so this is the mean height: ends at 2 m and 4 m give a
    // centre at 3 m.
    sphereCentre = {x, y, RoundToInt32((startHeight + endHeight) * 32768.0)};
    const double half = length / 2.0, rise = endHeight - startHeight;
    // Half the length, the full rise and a metre of margin: a row 8 m long rising 3 m gets sqrt(16
    // + 9) + 1 = 6 m.
    sphereRadius = RoundToInt32((std::sqrt(half * half + rise * rise) + 1) * FixedScale);
}

// One place for each whole 0.8 m: a 2 m row has two. Rows too short for one place, and negative
// lengths, give zero.
int CrowdRow::PlaceCount() const {
    const float places = length / 0.8f;
    return places >= 1 ? int(places) : 0;
}

void CrowdRow::FreeFigures() {
    for (PersonChoice& p : figures) Free(p);
    figures.clear();
}

void CrowdRow::CreateFigures(float density) {
    FreeFigures();
    const std::vector<PersonModel>* models = Models();
    if (!models) return;
    const int c = PlaceCount();
    const int chance = int(std::lround(density * 100));
    // A copy of the generator runs ahead to count the places that pass the density test, without
    // moving the main sequence. The reserve below then covers every push_back, so figures already
    // passed to makeFigure are not moved by the vector growing.
    Random16 count = gStepRandom;
    int taken = 0;
    for (int i = 0; i < c; ++i)
        if (count.Next() % 100 < chance) ++taken;
    figures.reserve(size_t(taken));
    const double cs = std::cos(heading), sn = std::sin(heading);
    for (int i = 0; i < c; ++i) {
        // The generator's value is set back to this draw after the choices for the place, so
        // places that need many attempts do not shift the ones after them.
        const uint16_t kept = gStepRandom.Next();
        if (kept % 100 >= chance) continue;
        // Places sit in the middle of equal cells: two places on a 2 m row stand at -0.5 m and 0.5
        // m, with f = 0.25 and 0.75.
        const float s = i * length / c - length / 2 + length / (2.0f * c);
        const float f = (i + 0.5f) / c;
        const float z = startHeight + f * (endHeight - startHeight);
        const float wanted = startSize + f * (endSize - startSize);
        PersonChoice p;
        bool ok = false;
        for (int attempt = 0; attempt < MaxDraws && !ok; ++attempt) {
            p.model = int(gStepRandom.Next() % models->size());
            ok = ((*models)[size_t(p.model)].flags & 2) != 0;
        }
        const PersonModel& model = (*models)[size_t(p.model)];
        // Varies the model's own size by up to 0.1 either way in steps of 0.001.
        p.scale = model.size + float(int(gStepRandom.Next() % 201) - 100) * 0.001f;
        const float ratio = p.scale != 0 ? wanted / p.scale : 0.0f;
        p.poseMode = 2;
        if (ok && !model.poses.empty()) {
            ok = false;
            // The mask keeps the shift within 0 to 31, where it is defined for a 32-bit value.
            const uint32_t bit = 1u << (uint32_t(poseBit) & 31);
            for (int attempt = 0; attempt < MaxDraws && !ok; ++attempt) {
                const int pose = int(gStepRandom.Next() % model.poses.size());
                const PersonPose& q = model.poses[size_t(pose)];
                if (!(q.groupMask & bit)) continue;
                // A pose without flags suits any ratio; the others need it strictly between their
                // two sizes.
                if (q.flags != 0 && !(ratio > q.lowerSize && ratio < q.upperSize)) continue;
                ok = true;
                p.pose = pose;
                if (q.flags & 4) {
                    p.poseMode = 1;
                    // Runs from 0 at the lower size to 1 at the upper: a ratio of 1.1 between 0.8
                    // and 1.2 gives 0.75.
                    p.blend = q.upperSize != q.lowerSize ? (ratio - q.lowerSize) / (q.upperSize - q.lowerSize) : 0.0f;
                } else {
                    p.poseMode = 0;
                }
            }
        }
        gStepRandom.value = kept;  // each place uses exactly one draw of the main sequence
        if (!ok) continue;
        p.position = {x + RoundToInt32((s * cs) * FixedScale), y + RoundToInt32((s * sn) * FixedScale), RoundToInt32(z * FixedScale)};
        p.heading = heading;
        figures.push_back(p);
        Make(figures.back());
    }
}

// ---- the world's people

void FreeWorldPeople(World& world) {
    for (auto& o : world.objects) {
        if (o->GetKind() == KindCrowdRow) static_cast<CrowdRow&>(*o).FreeFigures();
        else if (o->GetKind() == KindStandingFigure) static_cast<StandingFigure&>(*o).FreeFigures();
    }
}

// Frees the old people first, so it can be called again for another race. The saved generator
// value returns at the end, so making people leaves the step sequence as it was.
void CreateWorldPeople(World& world, uint16_t raceSeed) {
    FreeWorldPeople(world);
    const uint16_t saved = gStepRandom.value;
    gStepRandom.value = raceSeed;
    for (auto& o : world.objects) {
        if (o->GetKind() == KindCrowdRow) static_cast<CrowdRow&>(*o).CreateFigures(world.crowdDensity);
        else if (o->GetKind() == KindStandingFigure) static_cast<StandingFigure&>(*o).CreateFigure();
    }
    gStepRandom.value = saved;
}
