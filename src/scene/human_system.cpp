// The human model file (reading, writing), loading and freeing the human system, and the figure look-ups.
#include "scene/human_system.h"

#include <cmath>
#include <cstring>

#include "core/binary_stream.h"
#include "core/startup_log.h"
#include "graphics/object_model_file.h"
#include "graphics/render_object.h"
#include "physics/box_body.h"

// Owns the one human system and moves it between file and memory. LoadHumanSystem reads into a
// local system, checks it, moves it into the global, has the figure table built and only then sets
// the loaded flag that most look-ups test. The read and write functions mirror each other field by
// field, so a change to one needs the same change in the other. Figures and body sets are derived
// data: they are not written, and RebuildHumanSystem makes them again from the models and
// skeletons kept in memory.
HumanSystem gHumanSystem;
// Lives outside HumanSystem so that resetting the system does not set it back and let old cached
// vertices match again.
uint32_t gFigureGeneration = 0;

namespace {

// Flags 4, half sizes 12, position 12, angles 12 and colour 4 bytes.
constexpr size_t BodyBytes = 44;
constexpr size_t JointBytes = 52;
// The joint's fields fill 48 of its 52 bytes; the rest is reserved: written as zeros, not read.
constexpr size_t JointReservedBytes = 4;
constexpr size_t MoveHeadBytes = 24;        // flags, value, name
constexpr size_t AnimationHeadBytes = 12;   // value, factor, two counts

bool Finite(float v) { return std::isfinite(v); }

// The kind cannot be checked yet, since the skeletons follow the models in the file;
// ReadHumanSystem does it at the end.
bool ReadModel(BinaryStream& s, int version, HumanModel& m) {
    m.flags = s.ReadUInt();
    m.kind = s.ReadInt();
    m.value = s.ReadFloat();
    m.model.Init();
    return s.Ok() && ReadObjectModel(m.model, s, version, false, 0, false, nullptr);
}

bool ReadBody(BinaryStream& s, HumanBody& b) {
    b.flags = s.ReadUInt();
    for (float& h : b.half) h = s.ReadFloat();
    ReadFixedVec3(s, b.position);
    for (float& a : b.angles) a = s.ReadFloat();
    s.ReadBytes(b.colour, 4);
    // Checks values only, after the whole record is read; a short stream is caught by the caller's
    // later checks. Half sizes may be 0, but negative, infinite or NaN ones are refused.
    bool ok = true;
    for (float h : b.half) ok = ok && Finite(h) && h >= 0;
    for (float a : b.angles) ok = ok && Finite(a);
    return ok;
}

bool ReadJoint(BinaryStream& s, HumanJoint& j, size_t bodyCount) {
    j.kind = s.ReadInt();
    j.flags = s.ReadUInt();
    ReadFixedVec3(s, j.position);
    for (float& a : j.angles) a = s.ReadFloat();
    for (float& l : j.limits) l = s.ReadFloat();
    for (int32_t& b : j.bodies) b = s.ReadInt();
    s.Skip(JointReservedBytes);
    bool ok = true;
    for (float a : j.angles) ok = ok && Finite(a);
    for (float l : j.limits) ok = ok && Finite(l);
    // These index the body records, not the boxes: BuildJoint uses them on the bodies vector and
    // works out the box itself.
    for (int32_t b : j.bodies) ok = ok && b >= 0 && size_t(b) < bodyCount;
    return ok;
}

bool ReadMove(BinaryStream& s, int version, int boxes, HumanMove& m) {
    m.flags = s.ReadUInt();
    m.value = s.ReadInt();
    s.ReadFixedString(m.name, sizeof m.name);
    if (!m.first.Read(s, boxes, version)) return false;
    // Without the flag the file holds neither the second animation nor the two sizes, and lower
    // and upper keep their defaults of 0 and 1.
    if (m.flags & MoveHasSecond) {
        if (!m.second.Read(s, boxes, version)) return false;
        m.lower = s.ReadFloat();
        m.upper = s.ReadFloat();
        if (!Finite(m.lower) || !Finite(m.upper)) return false;
    }
    return s.Ok();
}

// A skeleton whose body count is 0 ends after it; otherwise it must have enough boxes for the joint count
// to follow in step.
bool ReadSkeleton(BinaryStream& s, int version, Skeleton& k) {
    k.density = s.ReadFloat();
    const uint32_t bodyCount = s.ReadUInt();
    // A density of 0 or less would give the boxes no mass or a negative one.
    if (!s.Ok() || !Finite(k.density) || k.density <= 0) return false;
    if (bodyCount == 0) return true;
    // Counts are checked before each resize, so a damaged count cannot ask for a huge allocation.
    if (!s.CheckCount(bodyCount, MaxSkeletonBoxes, BodyBytes)) return false;
    k.bodies.resize(bodyCount);
    for (HumanBody& b : k.bodies)
        if (!ReadBody(s, b)) return false;
    // Limits apply to boxes, not records: 20 bodies of which 12 are mirrored make 32 boxes and
    // pass the minimum of 31. The same number is handed to each animation read below.
    const int boxes = k.BoxCount();
    if (boxes < MinSkeletonBoxes || boxes > MaxSkeletonBoxes) return false;

    const uint32_t jointCount = s.ReadUInt();
    if (!s.CheckCount(jointCount, MaxSkeletonJoints, JointBytes)) return false;
    k.joints.resize(jointCount);
    for (HumanJoint& j : k.joints)
        if (!ReadJoint(s, j, k.bodies.size())) return false;

    const uint32_t animationCount = s.ReadUInt();
    // The animations go into a fixed array, so a larger count would write past its end.
    if (!s.CheckCount(animationCount, SkeletonAnimationSlots, AnimationHeadBytes)) return false;
    k.animationCount = int(animationCount);
    for (int i = 0; i < k.animationCount; ++i)
        if (!k.animations[i].Read(s, boxes, version)) return false;

    const uint32_t moveCount = s.ReadUInt();
    // The smallest move is 36 bytes: its 24-byte head and one 12-byte animation head.
    if (!s.CheckCount(moveCount, MaxSkeletonMoves, MoveHeadBytes + AnimationHeadBytes)) return false;
    k.moves.resize(moveCount);
    for (HumanMove& m : k.moves)
        if (!ReadMove(s, version, boxes, m)) return false;
    return s.Ok();
}

void WriteBody(BinaryStream& s, const HumanBody& b) {
    s.WriteUInt(b.flags);
    for (float h : b.half) s.WriteFloat(h);
    WriteFixedVec3(s, b.position);
    for (float a : b.angles) s.WriteFloat(a);
    s.WriteBytes(b.colour, 4);
}

void WriteJoint(BinaryStream& s, const HumanJoint& j) {
    s.WriteInt(j.kind);
    s.WriteUInt(j.flags);
    WriteFixedVec3(s, j.position);
    for (float a : j.angles) s.WriteFloat(a);
    for (float l : j.limits) s.WriteFloat(l);
    for (int32_t b : j.bodies) s.WriteInt(b);
    s.WritePadding(JointReservedBytes);
}

bool WriteSkeleton(BinaryStream& s, const Skeleton& k) {
    s.WriteFloat(k.density);
    s.WriteUInt(uint32_t(k.bodies.size()));
    // Stops where ReadSkeleton stops: after a body count of 0 the reader expects the next skeleton
    // at once, so even zero counts here would put it out of step.
    if (k.bodies.empty()) return true;
    for (const HumanBody& b : k.bodies) WriteBody(s, b);
    s.WriteUInt(uint32_t(k.joints.size()));
    for (const HumanJoint& j : k.joints) WriteJoint(s, j);
    s.WriteUInt(uint32_t(k.animationCount));
    for (int i = 0; i < k.animationCount; ++i)
        if (!k.animations[i].Write(s)) return false;
    s.WriteUInt(uint32_t(k.moves.size()));
    for (const HumanMove& m : k.moves) {
        s.WriteUInt(m.flags);
        s.WriteInt(m.value);
        s.WriteFixedString(m.name, sizeof m.name);
        if (!m.first.Write(s)) return false;
        // The same flag steers the reader, so the second animation and sizes must be written
        // exactly when it is set.
        if (m.flags & MoveHasSecond) {
            if (!m.second.Write(s)) return false;
            s.WriteFloat(m.lower);
            s.WriteFloat(m.upper);
        }
    }
    return !s.Failed();
}

// Drops what BuildFigureTable makes and keeps the records it is made from. Pointers to figure
// entries or their render objects are dead afterwards and must be looked up again.
void FreeFiguresAndSets(HumanSystem& system) {
    system.figures.clear();
    for (auto& k : system.skeletons) {
        k->set.reset();
        k->boxColours.clear();
    }
}

}  // namespace

// Defined here rather than in the header, where PhysicsObjectSet is only declared: destroying the
// unique_ptr needs the complete type.
Skeleton::Skeleton() = default;
Skeleton::~Skeleton() = default;

int Skeleton::BoxCount() const {
    int n = 0;
    for (const HumanBody& b : bodies) n += (b.flags & BodyMirrored) ? 2 : 1;
    return n;
}

// Kept out of the header for the same reason, here for RenderObject.
FigureEntry::FigureEntry() = default;
FigureEntry::~FigureEntry() = default;
FigureEntry::FigureEntry(FigureEntry&&) noexcept = default;
FigureEntry& FigureEntry::operator=(FigureEntry&&) noexcept = default;

void ResetHumanSystem() {
    FreeFiguresAndSets(gHumanSystem);
    gHumanSystem = HumanSystem{};
}

bool ReadHumanSystem(BinaryStream& s, int version, HumanSystem& out) {
    // Filled apart from the caller's system, which is replaced only on full success; each failure
    // goes through the lambda, which empties it instead.
    HumanSystem read;
    auto fail = [&] {
        s.Fail();
        out = HumanSystem{};
        return false;
    };
    const uint32_t modelCount = s.ReadUInt();
    // 12 bytes are a model's flags, kind and value, the least it can take up.
    if (!s.CheckCount(modelCount, MaxHumanModels, 12)) return fail();
    read.models.resize(modelCount);
    for (HumanModel& m : read.models)
        if (!ReadModel(s, version, m)) return fail();
    const uint32_t skeletonCount = s.ReadUInt();
    // 8 bytes are the density and a body count of 0, the shortest skeleton.
    if (!s.CheckCount(skeletonCount, MaxSkeletons, 8)) return fail();
    for (uint32_t i = 0; i < skeletonCount; ++i) {
        read.skeletons.push_back(std::make_unique<Skeleton>());
        if (!ReadSkeleton(s, version, *read.skeletons.back())) return fail();
    }
    // A model is drawn over its kind's skeleton, so the kind must name one.
    for (const HumanModel& m : read.models)
        if (m.kind < 0 || uint32_t(m.kind) >= skeletonCount) return fail();
    if (!s.Ok()) return fail();
    out = std::move(read);
    return true;
}

bool WriteHumanSystem(BinaryStream& s, const HumanSystem& system) {
    s.WriteUInt(uint32_t(system.models.size()));
    for (const HumanModel& m : system.models) {
        s.WriteUInt(m.flags);
        s.WriteInt(m.kind);
        s.WriteFloat(m.value);
        if (!WriteObjectModel(s, m.model, HumanFileVersion, false)) return false;
    }
    s.WriteUInt(uint32_t(system.skeletons.size()));
    for (const auto& k : system.skeletons)
        if (!WriteSkeleton(s, *k)) return false;
    return !s.Failed();
}

bool SaveHumanSystem(const HumanSystem& system, const char* path) {
    BinaryStream s;
    if (!s.Create(nullptr, path, HumanFileId, HumanFileVersion)) return false;
    if (!WriteHumanSystem(s, system)) {
        // A partly written file is discarded, not closed as a finished one. Close has its own
        // result, so a save counts only once that succeeds too.
        s.Discard();
        return false;
    }
    return s.Close();
}

bool LoadHumanSystem(Screen* screen) {
    if (gHumanSystem.loaded) return true;
    BinaryStream s;
    int version = 0;
    if (!s.OpenRead(screen, HumanFilePath, HumanFileId, version, HumanFileVersion)) {
        LogFormat("%s %s", s.OpenFailure() ? s.OpenFailure() : "", HumanFilePath);
        return false;
    }
    HumanSystem read;
    const bool ok = ReadHumanSystem(s, version, read);
    // Closed before the result is looked at, so both outcomes release the stream.
    s.Close();
    if (!ok) {
        if (screen && gStreamErrorDialog) gStreamErrorDialog(screen, "File failed header check :", HumanFilePath);
        LogFormat("File failed header check : %s", HumanFilePath);
        return false;
    }
    // The table is built in the global after the move, and loaded is set last; until then
    // GetFigureEntry and the searches by kind find nothing.
    gHumanSystem = std::move(read);
    BuildFigureTable(gHumanSystem);
    gHumanSystem.loaded = true;
    return true;
}

void FreeHumanSystem() {
    if (!gHumanSystem.loaded) return;
    ResetHumanSystem();
}

// The models and their colour rows stay, so figure indices keep their meaning, while entry
// pointers do not survive.
void RebuildHumanSystem() {
    if (!gHumanSystem.loaded) return;
    FreeFiguresAndSets(gHumanSystem);
    BuildFigureTable(gHumanSystem);
}

// Searches from the end, so with matching driver entries at 3 and 5 it returns 5. Entry 0 is not
// tested: 0 is also the answer for no match, so callers cannot tell the two apart.
int FindHumanModelByKey(int kind) {
    if (!gHumanSystem.loaded) return 0;
    for (int i = int(gHumanSystem.figures.size()) - 1; i >= 1; --i) {
        const FigureEntry& e = gHumanSystem.figures[size_t(i)];
        if ((e.flags & HumanDriverModel) && e.kind == kind) return i;
    }
    return 0;
}

// The count returned for no match is one past the last index, for which GetFigureEntry gives null.
// An unloaded system returns 0 instead.
int FindHumanModelIndex(int kind) {
    if (!gHumanSystem.loaded) return 0;
    const int count = int(gHumanSystem.figures.size());
    for (int i = 0; i < count; ++i)
        if (gHumanSystem.figures[size_t(i)].kind == kind) return i;
    return count;
}

int GetHumanModelKind(int index) {
    const FigureEntry* e = GetFigureEntry(index);
    return e ? e->kind : 2;
}

// Needs no loaded test, since an empty table falls through to null. With several flagged entries
// the first wins, which is the lowest colour row of the first such model.
const FigureEntry* FindDefaultHumanModel() {
    for (const FigureEntry& e : gHumanSystem.figures)
        if (e.flags & HumanDefaultModel) return &e;
    return nullptr;
}

// The pointer goes into the figures vector and holds only until the table is freed or rebuilt;
// keep the index to last longer.
const FigureEntry* GetFigureEntry(int index) {
    if (!gHumanSystem.loaded || index < 0 || size_t(index) >= gHumanSystem.figures.size()) return nullptr;
    return &gHumanSystem.figures[size_t(index)];
}

// The kind of a figure is its skeleton's index; several figures can share one skeleton. A bad
// figure index and a kind without a skeleton both give null.
const Skeleton* GetFigureSkeleton(int index) {
    const FigureEntry* e = GetFigureEntry(index);
    if (!e || e->kind < 0 || size_t(e->kind) >= gHumanSystem.skeletons.size()) return nullptr;
    return gHumanSystem.skeletons[size_t(e->kind)].get();
}
