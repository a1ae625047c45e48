// The world's people services over the human system: figure table entries become the crowd logic's models, the
// moves of their skeletons its poses; a chosen person becomes a posed HumanFigure drawn skinned by distance.
#include "scene/world_people.h"

#include <cmath>
#include <memory>
#include <vector>

#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/render_object.h"
#include "physics/box_body.h"
#include "scene/car_drawing.h"
#include "scene/human_figure.h"
#include "scene/human_system.h"
#include "world/scenery.h"
#include "world/world_object.h"

namespace {

std::vector<PersonModel> gModels;

const std::vector<PersonModel>* Models() {
    gModels.clear();
    if (!gHumanSystem.loaded) return &gModels;
    for (const FigureEntry& e : gHumanSystem.figures) {
        PersonModel m;
        m.flags = e.flags;
        m.size = e.value;
        if (e.kind >= 0 && size_t(e.kind) < gHumanSystem.skeletons.size())
            for (const HumanMove& move : gHumanSystem.skeletons[size_t(e.kind)]->moves)
                m.poses.push_back({uint32_t(move.value), move.flags, move.lower, move.upper});
        gModels.push_back(std::move(m));
    }
    return &gModels;
}

int DefaultModel() {
    const FigureEntry* e = FindDefaultHumanModel();
    return e ? int(e - gHumanSystem.figures.data()) : -1;
}

const std::vector<AnimationKey>* FirstKeys(const Animation& a) {
    return a.frames.empty() ? nullptr : &a.frames[0].keys;
}

void MakeFigure(PersonChoice& p) {
    const FigureEntry* entry = GetFigureEntry(p.model);
    const Skeleton* skeleton = GetFigureSkeleton(p.model);
    if (!entry || !skeleton || !skeleton->set) return;
    auto figure = std::make_unique<HumanFigure>();
    figure->entry = entry;
    figure->position = p.position;
    figure->matrix = PersonMatrix(p.heading, p.scale);
    const HumanMove* move =
        p.pose >= 0 && size_t(p.pose) < skeleton->moves.size() ? &skeleton->moves[size_t(p.pose)] : nullptr;
    switch (move ? p.poseMode : 2) {
        case 0: figure->SetPose(move, *skeleton->set); break;
        case 1: {
            figure->SetPose(nullptr, *skeleton->set);
            const auto* a = FirstKeys(move->first);
            const auto* b = FirstKeys(move->second);
            const int n = figure->boneCount;
            if (a && b && int(a->size()) >= n && int(b->size()) >= n)
                BlendKeys(a->data(), b->data(), p.blend, n, figure->pose.data());
            else if (a)
                figure->SetPose(move, *skeleton->set);
            break;
        }
        default: figure->SetPose(nullptr, *skeleton->set); break;
    }
    p.figure = figure.release();
}

void FreeFigure(PersonChoice& p) {
    delete static_cast<HumanFigure*>(p.figure);
    p.figure = nullptr;
}

// Inside a run of figures: they join one another's draws in world coordinates, under the world view transform
// that was set when the run began.
bool gInRun = false;

void BeginFigureRun() { gInRun = true; }

void EndFigureRun() {
    if (!gInRun) return;
    if (g3DBatch.Open()) Flush3DBatch();
    gInRun = false;
}

bool DrawFigure(const PersonChoice& p, const FixedPlacement& camera, float distance) {
    const int level = PersonLevel(p, distance);
    if (level < 0) return false;
    auto* figure = static_cast<HumanFigure*>(p.figure);
    const bool world = gInRun && !gOrthoViewScale;
    // Skinned figures are lit by the vertex lighting, which only car drawing set before: the camera's scene light
    // in the axes the vertices end in. In a run those are the world's, so a figure's lit vertices stay valid
    // while the camera moves; otherwise the camera placement's (its rows).
    CarView view;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            view.axes[i][j] = world ? float(i == j) : float(camera.matrix.m[i][j] / 65536.0);
    ApplyCameraLight(view);
    const LightingEnvironment saved = gLighting;
    SetViewLighting(view);
    if (world) {
        figure->AddToWorldBatch(level);
    } else {
        // The orthographic draw makes batches of its own.
        if (g3DBatch.Open()) Flush3DBatch();
        figure->Draw(camera, level);
    }
    gLighting = saved;
    return true;
}

}  // namespace

FloatMat3 PersonMatrix(float heading, float scale) {
    const FixedMat3 r = RotationZFixed(uint16_t(int32_t(std::lround(double(heading) * 10430.0))));
    FloatMat3 m;
    FixedToFloatMat3(r, m);
    for (auto& row : m.m)
        for (float& v : row) v *= scale;
    return m;
}

int PersonLevel(const PersonChoice& p, float distance) {
    auto* figure = static_cast<HumanFigure*>(p.figure);
    if (!figure) return -1;
    // The table is made again after a device reset: the entry is looked up afresh every time.
    figure->entry = GetFigureEntry(p.model);
    const int level = figure->ChooseLevel(RoundToInt32(double(distance) * 65536.0));
    if (level >= 0 || !p.keepLastLevel || !figure->entry) return level;
    for (int last = HumanLevels - 1; last >= 0; --last)
        if (figure->entry->levels[last]) return last;
    return -1;
}

void InstallWorldPeople() {
    gPeopleServices.models = Models;
    gPeopleServices.defaultModel = DefaultModel;
    gPeopleServices.makeFigure = MakeFigure;
    gPeopleServices.freeFigure = FreeFigure;
    gPeopleServices.drawFigure = DrawFigure;
    gPeopleServices.beginFigureRun = BeginFigureRun;
    gPeopleServices.endFigureRun = EndFigureRun;
}
