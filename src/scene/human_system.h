// The human system: the body models and skeletons of data/hmn/hmn.hmn that drivers and the people beside the
// track are drawn from, the figure table (one entry per model and colour row, with four levels of detail), and
// the look-ups other subsystems use. A skeleton is a set of boxes joined by joints; a mirrored body record makes
// two boxes, the second at minus x directly after the first. Figure axes: x right, y forward, z up; positions
// 16.16 metres, angles radians unless named degrees.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/object_model.h"
#include "scene/animation.h"

class BinaryStream;
class PhysicsObjectSet;
class RenderObject;
struct Screen;

constexpr const char* HumanFileId = "VQHSYS";
constexpr int HumanFileVersion = 251;
constexpr const char* HumanFilePath = "data/hmn/hmn.hmn";
constexpr int SkeletonAnimationSlots = 18;
constexpr int MinSkeletonBoxes = 31;  // fewer cannot be read in step
constexpr int MaxSkeletonBoxes = MaxAnimationBones;
constexpr int MaxSkeletonJoints = 255;
constexpr int MaxSkeletonMoves = 255;
constexpr int MaxHumanModels = 64;
constexpr int MaxSkeletons = 16;
constexpr int HumanLevels = 4;
constexpr float DefaultSkeletonDensity = 1000.0f;  // kg/m^3

constexpr uint32_t HumanDriverModel = 1;   // model flag: selectable as a driver, drawn with a helmet
constexpr uint32_t HumanCrowdModel = 2;    // model flag: may stand in a crowd
constexpr uint32_t HumanDefaultModel = 4;  // model flag: the figure of world objects
constexpr uint32_t BodyMirrored = 1;       // body and joint flag
constexpr int32_t JointHinge = 1;
constexpr uint32_t MoveHasSecond = 4;      // move flag: a second animation and two sizes follow
constexpr uint32_t MoveStanding = 1;       // move value bit: a pose for standing figures

struct HumanBody {
    uint32_t flags = 0;
    int32_t firstBox = 0;  // assigned when the body set is built
    float half[3] = {};    // m
    FixedVec3 position = {0, 0, 0};
    float angles[3] = {};  // rad
    uint8_t colour[4] = {};
};

struct HumanJoint {
    int32_t kind = 0;
    uint32_t flags = 0;
    FixedVec3 position = {0, 0, 0};
    float angles[3] = {};  // rad
    float limits[2] = {};  // degrees
    int32_t bodies[2] = {};
};

// A joint in the body set, as stored in a FigureJoint record: points in each box's axes (m), the reference
// orientation relative to the first box, and the limits as 2 sin(limit / 2).
struct BuiltJoint {
    int32_t kind;
    int32_t boxes[2];
    float pointA[3], pointB[3];
    float reference[3][3];
    float limits[2];
    int32_t cleared[3];
};
static_assert(sizeof(BuiltJoint) == 92, "a figure joint record is 92 bytes");

struct HumanMove {
    uint32_t flags = 0;
    int32_t value = 0;  // group mask of the poses for standing figures
    char name[16] = {};
    Animation first;
    Animation second;
    float lower = 0, upper = 1;  // size ratios between which the two animations blend
};

struct Skeleton {
    Skeleton();
    ~Skeleton();
    int BoxCount() const;  // mirrored bodies count twice

    float density = DefaultSkeletonDensity;
    std::vector<HumanBody> bodies;
    std::vector<HumanJoint> joints;
    Animation animations[SkeletonAnimationSlots];
    int animationCount = 0;
    std::vector<HumanMove> moves;
    std::unique_ptr<PhysicsObjectSet> set;        // built with the figure table
    std::vector<std::array<uint8_t, 4>> boxColours;  // per box of the set
};

struct HumanModel {
    uint32_t flags = 0;
    int32_t kind = 0;  // the skeleton index
    float value = 0;   // m, the model's standing size
    ObjectModel model;
};

struct FigureEntry {
    FigureEntry();
    ~FigureEntry();
    FigureEntry(FigureEntry&&) noexcept;
    FigureEntry& operator=(FigureEntry&&) noexcept;

    uint32_t flags = 0;
    int32_t kind = 0;
    float value = 0;
    int model = 0;      // index into the models
    int colourRow = 0;
    std::unique_ptr<RenderObject> levels[HumanLevels];
};

// From the human-system step of start-up to shut-down; rebuilt after device resets.
struct HumanSystem {
    bool loaded = false;
    std::vector<std::unique_ptr<Skeleton>> skeletons;
    std::vector<HumanModel> models;
    std::vector<FigureEntry> figures;
};
extern HumanSystem gHumanSystem;
// Counts the figure entries ever made (never reset, whatever system they went into): what was kept from an
// entry's render objects is stale once it changes.
extern uint32_t gFigureGeneration;
void ResetHumanSystem();  // frees everything, loaded or not

// The file body after its header. False (and `out` empty, the stream failed) on a count out of range, a
// skeleton with too few boxes, an index that names nothing, or a short body.
bool ReadHumanSystem(BinaryStream& stream, int version, HumanSystem& out);
bool WriteHumanSystem(BinaryStream& stream, const HumanSystem& system);
bool SaveHumanSystem(const HumanSystem& system, const char* path);

bool LoadHumanSystem(Screen* screen);  // true when loaded (or already loaded)
void FreeHumanSystem();
void RebuildHumanSystem();             // figure table and body sets again
// Body set of a skeleton (boxes placed at their rest pose) and the figure table built from the models.
void BuildSkeletonBodySet(Skeleton& skeleton);
void BuildFigureTable(HumanSystem& system);

int FindHumanModelByKey(int kind);   // a driver entry of that kind from the last down to 1; 0 when none
int FindHumanModelIndex(int kind);   // the first entry of that kind; the figure count when none
int GetHumanModelKind(int index);    // 2 outside the table or when not loaded
const FigureEntry* FindDefaultHumanModel();
const FigureEntry* GetFigureEntry(int index);  // none outside the table
const Skeleton* GetFigureSkeleton(int index);

// The orientation rows of a body's three angles.
FloatMat3 BodyAnglesMatrix(float a, float b, float c);
