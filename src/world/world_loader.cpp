// The staged loader: World::Open checks the name and opens the world file; LoadStep runs the 16 stages in order
// across calls, as many as the budget allows. Every stage can refuse the file; the failure is reported once and
// the next call unloads and ends.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/message_sink.h"
#include "platform/system/files.h"
#include "core/fixed_math.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_limits.h"
#include "world/world_services.h"

namespace {

// Least bytes a record takes in the file, handed to CheckCount with each count before memory is
// set aside. A conditions record that is not obsolete has 4 leading bytes, 16 for the sky name and
// twelve 4-byte values: 68.
constexpr size_t MinTypeBytes = 28;
constexpr size_t MinConditionsBytes = 68;
constexpr size_t MinObjectBytes = 4;

// Indexed by loadStage, so the order must match the switch in RunLoadStage. Entry 0 stands for no
// load.
const char* const StageNames[17] = {
    "",           "Paths",         "Colours",          "Duplicators",          "Light schemes",
    "Reading objects", "Lighting info", "Bump textures", "Initialising colours", "Check points",
    "Extra data", "Start objects", "Map squares",      "Path initialisation",  "Loading textures",
    "Path adjustment", "Building meshes"};

const uint8_t DefaultObjectColours[6][3] = {{160, 160, 160}, {148, 148, 148}, {137, 61, 40},
                                            {27, 69, 124},   {50, 86, 57},    {145, 121, 47}};

std::string WorldPath(const char* folder, const char* name, const char* extension) {
    return std::string(gWorldDataFolder) + "/" + folder + "/" + name + extension;
}

// For example 1.0 radian is 57.3 degrees, becomes 57 and returns as about 0.9948. Infinite values
// and NaN become 0.
float RoundToDegree(float radians) {
    if (!std::isfinite(radians)) return 0.0f;
    return std::round(radians * 180.0f / PiFloat) * PiFloat / 180.0f;
}

// Asked in StageTypes to lay out the type table and again in StageObjects to shift the indices
// into it. Both answers must agree, so the revisions must not change during a load.
bool BuiltInKindsAllowed() {
    return gWorldServices.simulationRevision >= 16 && gWorldServices.multiplayerReplayRevision >= 15;
}

// Fields are read strictly in file order. Values nobody keeps are still read, because each read
// moves the stream on to the next field.
bool ReadConditions(ConditionsRecord& c, BinaryStream& s, int version, float lightFactor) {
    c.obsolete = s.ReadByte();
    c.timeOfDay = s.ReadByte();
    c.weather = s.ReadByte();
    c.spare = s.ReadByte();
    // An obsolete record is 28 bytes longer, 12 before the sky name and 16 after it, so the flag
    // must be read first.
    if (c.obsolete) s.Skip(12);
    s.ReadFixedString(c.sky, 16);
    if (c.obsolete) s.Skip(16);
    s.ReadBytes(c.ambient, 4);
    s.ReadInt();
    s.ReadBytes(c.light, 4);
    c.lightLevel = s.ReadFloat();
    c.ambientLevel = s.ReadFloat();
    s.ReadInt();
    c.sunHeading = RoundToDegree(s.ReadFloat());
    c.sunElevation = RoundToDegree(s.ReadFloat());
    c.level = s.ReadFloat();
    // The factor from StageTypes replaces the level just read; 0 means that the file gave none.
    if (version <= 251 && lightFactor != 0.0f) c.level = lightFactor;
    c.extra = s.ReadFloat();
    s.ReadInt();
    s.ReadBytes(c.fog, 4);
    // The words index the time-of-day and weather texts.
    if (c.timeOfDay > 7 || c.weather > 2) s.Fail();
    return s.Ok();
}

}  // namespace

// Returns 1 when loading has begun and 0 when the track is refused. Configuration and conditions
// row are stored as given, and StagePaths and StageConditions bring them into range once the
// counts are known.
int World::Open(const char* name, const char* group, int buildMeshes_, int meshOption_, int configuration,
                int variant, int conditionsRow) {
    std::memset(worldName, 0, sizeof worldName);
    std::memset(groupCode, 0, sizeof groupCode);
    // The name comes from hosts and installed tracks and becomes part of a path.
    if (!name || !platform::IsSafeName(name, sizeof worldName) ||
        (gWorldServices.isKnownTrack && !gWorldServices.isKnownTrack(name))) {
        ShowMessageLine(MessageKind::Line, "Unknown track");
        return 0;
    }
    std::snprintf(worldName, sizeof worldName, "%s", name);
    if (group && group[0]) {
        // The size of 3 keeps two characters and the terminator, so "ABC" becomes "AB".
        std::snprintf(groupCode, 3, "%s", group);
    } else {
        // Without a group the code is the first two letters of the name in capitals: "oval" gives
        // "OV".
        for (int i = 0; i < 2 && worldName[i]; ++i)
            groupCode[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(worldName[i])));
    }
    // The code also becomes part of file paths, for the light file and the path files, so it is
    // checked like the name.
    if (!platform::IsSafeName(groupCode, sizeof groupCode)) {
        ShowMessageLine(MessageKind::Line, "Unknown track");
        return 0;
    }
    std::string path = WorldPath("wld", worldName, ".wld");
    int fileVersion = 0;
    const char* failure = worldFile.Open(path.c_str(), "VQWORL", fileVersion, 251);
    if (failure) {
        // A file that exists but is not a world file is refused like any other bad file.
        bool missing = std::strcmp(failure, "Could not open file :") == 0;
        ShowMessageLine(MessageKind::Line, "%s", missing ? "Track not found" : "File failed header check :");
        return 0;
    }
    // Later stages rely on version 250 or newer and branch on 250 and 251 where the records
    // differ.
    if (fileVersion < 250) {
        worldFile.Close();
        ShowMessageLine(MessageKind::Line, "Obsolete track");
        return 0;
    }
    // Comes after the last check that can refuse the track and before the new load's fields are
    // set.
    Unload();
    version = fileVersion;
    buildMeshes = gWorldServices.graphicsOn ? buildMeshes_ : 0;
    meshOption = meshOption_;
    variantFlags = 0;
    // The variant is just remembered here, because it acts on configurations and objects that have
    // not been read yet.
    requestedVariant_ = variant;
    currentConfig = configuration;
    currentConditions = conditionsRow;
    loadFailed = false;
    gWorldPtr = this;
    SetLoadProgress("Paths");
    loadStage = 1;
    return 1;
}

// A stage that has shown its own message sets loadFailed beforehand, so no second alarm appears.
// The files are closed either way, and the rest is left to the next LoadStep.
void World::FailLoad() {
    if (!loadFailed) {
        std::string path = WorldPath("wld", worldName, ".wld");
        std::string text = std::string("File failed header check : ") + path;
        ShowMessageLine(MessageKind::Alarm, "%s", text.c_str());
    }
    loadFailed = true;
    worldFile.Close();
    lightsFile.Close();
}

int World::LoadStep() {
    if (loadFailed) {
        Unload();
        loadFailed = false;
        return 1;
    }
    if (loadStage == 0) return 1;
    // With a budget of 50 at clock 1000 the deadline is 1050. A negative budget counts as 0, and
    // the loop below still runs one stage.
    const uint32_t deadline = WorldClockMs() + static_cast<uint32_t>(std::max(gWorldLoadBudget, 0));
    // A failure ends the call: it is reported now, and the next call unloads.
    do {
        if (RunLoadStage(deadline)) return 1;
    } while (loadStage != 0 && !loadFailed && BeforeDeadline(WorldClockMs(), deadline));
    return 0;
}

// A completed stage leaves the switch and moves on at the bottom. A sliced stage with work left
// returns 0 and keeps loadStage, so the next call resumes it. Stages 13, 15 and 16 choose their
// own successor and return directly.
int World::RunLoadStage(uint32_t deadline) {
    int stage = loadStage;
    int result = 0;
    bool ok = true;
    switch (stage) {
        case 1: ok = StagePaths(); break;
        case 2: ok = StageColours(); break;
        case 3: ok = StageTypes(); break;
        case 4: ok = StageConditions(); break;
        case 5: {
            int r = StageObjects(deadline);
            if (r < 0) ok = false;
            if (r == 0) return 0;
            break;
        }
        case 6: ok = StageLighting(); break;
        case 7:
            BuildBumpNoise();
            break;
        case 8: ResetStartLightsAndColours(); break;
        case 9: StageCheckpoints(); break;
        case 10:
            // Objects with levels are placed once the others stand. The surface check follows both
            // passes and comes before stage 12 builds the static grid.
            PlaceObjects(false);
            PlaceObjects(true);
            ok = SurfacesWithinWorld();
            break;
        case 11: RunStartData(); break;
        case 12: BuildStaticGrid(); break;
        case 13:
            PrepareRaceStart(nullptr);
            if (gWorldServices.graphicsOn && gWorldServices.loadConditionsTextures)
                gWorldServices.loadConditionsTextures(*this);
            // StageTextures counts from loadPosition, so it must start at 0 here.
            loadPosition = 0;
            loadStage = 14;
            SetLoadProgressPercent("Loading textures", 0);
            return 0;
        case 14:
            if (StageTextures(deadline) == 0) return 0;
            break;
        case 15:
            if (drawnPath)
                ComputeCheckpoints(*drawnPath, *this);
            else
                FitTrackMap();
            // Meshes are built only when asked for and when both services exist; otherwise the
            // load ends here. IsLoading covers stages 1 to 15, so it is already false during the
            // mesh stage.
            if (buildMeshes && gWorldServices.startMeshRebuild && gWorldServices.meshStep) {
                gWorldServices.startMeshRebuild(*this, meshOption);
                loadStage = 16;
                SetLoadProgress(StageNames[16]);
                return 0;
            }
            StageFinish();
            return 1;
        case 16:
            // A state of 0 means that the meshes are done. Anything else keeps stage 16 for
            // another call.
            meshState = gWorldServices.meshStep ? gWorldServices.meshStep(*this, deadline) : 0;
            if (meshState != 0) return 0;
            StageFinish();
            return 1;
        default: break;
    }
    // Streams remember a failed read, so a stage need not test each value: a bad one is caught
    // here before the next stage begins.
    if (!ok || worldFile.Failed() || lightsFile.Failed()) {
        FailLoad();
        return result;
    }
    loadStage = stage + 1;
    SetLoadProgress(StageNames[loadStage]);
    return result;
}

void World::StageFinish() {
    // The people from the seed the race set into the step generator, which is left as it was.
    CreateWorldPeople(*this, gStepRandom.value);
    SetLoadProgress("FINISHED");
    // Stage 0 means that no load is running, so further LoadStep calls return 1 at once.
    loadStage = 0;
}

bool World::StagePaths() {
    BinaryStream& s = worldFile;
    s.Skip(48);
    int count = s.ReadByte();
    int longNames = s.ReadByte();
    int lightsFlag = s.ReadByte();
    int zero = s.ReadByte();
    // The count is a byte and could reach 255, while configs has room for MaxConfigs entries.
    if (!s.Ok() || count > MaxConfigs || longNames > 1 || lightsFlag > 1 || zero != 0) {
        s.Fail();
        return false;
    }
    configCount = count;
    // With this flag the paths come from the group's light file, while names and rotation values
    // still come from the world file. The light file stays open, because StageLighting reads its
    // records from it later.
    if (lightsFlag) {
        std::string lightsPath = WorldPath("wld", groupCode, ".lgh");
        int lightsVersion = 0;
        if (!lightsFile.OpenRead(nullptr, lightsPath.c_str(), "VQLGHT", lightsVersion, 251)) {
            // Returning true still ends the load: LoadStep stops on loadFailed, and the message
            // below is the only one shown.
            loadFailed = true;
            worldFile.Close();
            ShowMessageLine(MessageKind::Alarm, "WLD : MISSING FILE");
            return true;
        }
    }
    for (int i = 0; i < count; ++i) {
        TrackConfig& c = configs[i];
        c = TrackConfig{};
        s.ReadFixedString(c.name, longNames ? 32 : 16);
        BinaryStream& pathStream = lightsFlag ? lightsFile : s;
        if (!c.path.Read(pathStream, version)) return false;
        c.rotationRows = s.ReadShort();
        c.rotationColumns = s.ReadShort();
        // Version 250 worlds may keep the pit path in a file of its own, named after group and
        // configuration number: group "OV", second configuration, gives "OV2.pth". The result is
        // not tested, so the load goes on without one.
        if (version == 250 && c.path.pitNodes.empty()) {
            char file[16];
            std::snprintf(file, sizeof file, "%s%d", groupCode, i + 1);
            ReadPathFile(WorldPath("pth", file, ".pth").c_str(), c.path.pitNodes);
        }
    }
    // A request for 9 out of 3 becomes 3, and 0 becomes 1. With no configurations the number ends
    // at 1 and CurrentConfig returns null, hence the test of c below.
    if (currentConfig > configCount) currentConfig = configCount;
    if (currentConfig < 1) currentConfig = 1;
    // The open bit is kept as a request until StageObjects has the objects it applies to.
    // Reversing happens now, after the number has been brought into range.
    variantFlags = requestedVariant_ & 2;
    if (requestedVariant_ & 1) ReverseConfig();
    TrackConfig* c = CurrentConfig();
    // Both bit 0 and bit 2 must be set: flags of 7 pass, flags of 4 do not. FitTrackMap uses the
    // same test.
    if (c && !c->path.nodes.empty() && (c->path.flags & 5) == 5 && !(variantFlags & 2) &&
        gWorldServices.loadPathLines) {
        SetCurrentPaths();
        gWorldServices.loadPathLines(*this);
    }
    return s.Ok();
}

bool World::StageColours() {
    worldFlags = worldFile.ReadInt();
    // Taken before bit 3 is set on the next line; the other way round no world would count as old.
    oldWorld = !(worldFlags & 8);
    worldFlags |= 8;
    return ReadMaterialTable(worldFile, version, materials);
}

bool World::StageTypes() {
    BinaryStream& s = worldFile;
    float a = s.ReadFloat(), b = s.ReadFloat();
    // Stays 0 when b is 0, which ReadConditions takes as no factor.
    lightFactor = 0;
    if (b != 0.0f) {
        // A reference of 0 (or a value that is no number) makes no ratio; take the full light.
        float ratio = a != 0.0f ? 100.0f * b / a : INFINITY;
        int p = std::isfinite(ratio) ? static_cast<int>(std::lround(ratio)) : 100;
        // The percentage is held between 50 and 100, and 99 counts as full. With a = 200 and b =
        // 150 it is 75 and the factor 0.75; 40 gives 0.5 and 99 gives 1.0.
        if (p <= 50) p = 50;
        if (p > 98) p = 100;
        lightFactor = p / 100.0f;
    }
    // The limit below leaves out BuiltInKindCount so that an index still fits after
    // ConvertObjectTypes has added that number to it.
    int32_t n = s.ReadInt();
    // Type indices are 16-bit in placed objects.
    if (n < 0 || !s.CheckCount(static_cast<uint32_t>(n), 32767 - BuiltInKindCount, MinTypeBytes)) {
        s.Fail();
        return false;
    }
    fileTypeCount_ = n;
    bool builtIns = BuiltInKindsAllowed();
    // Built-in kinds take the front of the table and the file's types follow, so file type 0 lands
    // at index first.
    int first = builtIns ? BuiltInKindCount : 0;
    types.assign(first + n, ObjectType{});
    if (builtIns && !ReadBuiltInObjectTypes(types.data())) {
        // Layouts and older worlds place the built-in kinds by index: without them the world cannot stand.
        std::string text = "File failed header check : " + BuiltInObjectBlockPath();
        ShowMessageLine(MessageKind::Alarm, "%s", text.c_str());
        loadFailed = true;
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (!ReadObjectType(types[first + i], s, version)) return false;
    return s.Ok();
}

bool World::StageConditions() {
    BinaryStream& s = worldFile;
    s.ReadInt();
    int32_t count = s.ReadInt();
    if (count < 0 || !s.CheckCount(static_cast<uint32_t>(count), 0x7FFFFFFF, MinConditionsBytes)) {
        s.Fail();
        return false;
    }
    conditions.assign(count, ConditionsRecord{});
    for (ConditionsRecord& c : conditions) {
        if (!ReadConditions(c, s, version, lightFactor)) return false;
        // Changed only after the whole record is read, because the flag also decides how many
        // bytes the record has.
        if (version == 250 && c.obsolete) {
            c.obsolete = 0;
            c.timeOfDay = 3;
            c.weather = 0;
        }
        // Weather 2 ignores the sun angles in the file and puts the sun straight overhead, at 90
        // degrees.
        if (c.weather == 2) {
            c.sunHeading = 0;
            c.sunElevation = PiFloat / 2;
        }
    }
    // With no rows the first line gives -1 and the second 0, so a row of 0 does not prove that a
    // row exists.
    if (currentConditions > count - 1) currentConditions = count - 1;
    if (currentConditions < 0) currentConditions = 0;
    int32_t objectCount = s.ReadInt();
    if (objectCount < 0 || !s.CheckCount(static_cast<uint32_t>(objectCount), MaxWorldObjects, MinObjectBytes)) {
        s.Fail();
        return false;
    }
    // Kept in a member because StageObjects may need several calls to read them all.
    pendingObjects_ = objectCount;
    objects.clear();
    objects.reserve(objectCount);
    loadPosition = 0;
    return true;
}

// Returns -1 on bad data, 0 when objects remain for another call and 1 when finished. The areas,
// lights and colours after the objects are read in the call that completes the last object.
int World::StageObjects(uint32_t deadline) {
    BinaryStream& s = worldFile;
    // Held true just while objects are being created, so each way out of the loop must clear it
    // again.
    gCreatingWorldObjects = true;
    // Guarantees progress on slow machines: with a slice of 50 a call starting at 200 reads up to
    // 250 whatever the clock says, then continues while time remains.
    const int sliceEnd = loadPosition + LoadSliceSize(pendingObjects_);
    while (loadPosition < pendingObjects_ && (loadPosition < sliceEnd || BeforeDeadline(WorldClockMs(), deadline))) {
        std::unique_ptr<WorldObject> o = CreateWorldObject(s, version);
        if (!o) {
            // Records carry no length: after an unknown kind or a bad body nothing further can be found.
            gCreatingWorldObjects = false;
            s.Fail();
            return -1;
        }
        objects.push_back(std::move(o));
        ++loadPosition;
    }
    gCreatingWorldObjects = false;
    if (loadPosition < pendingObjects_) return 0;

    int32_t vertexCount = s.ReadInt();
    if (vertexCount < 0 || !s.CheckCount(static_cast<uint32_t>(vertexCount), MaxAreaVertices, 8)) return -1;
    areaVertices.resize(vertexCount);
    for (AreaVertex& v : areaVertices) {
        v.x = s.ReadInt();
        v.y = s.ReadInt();
    }
    int32_t triangleCount = s.ReadInt();
    if (triangleCount < 0 || !s.CheckCount(static_cast<uint32_t>(triangleCount), MaxAreaTriangles, 20)) return -1;
    areaTriangles.resize(triangleCount);
    for (AreaTriangle& t : areaTriangles) {
        for (int32_t& v : t.vertex) {
            v = s.ReadInt();
            // Fail does not leave the loop. The bad index stays in the table until the s.Ok() test
            // further down refuses the file.
            if (v < 0 || v >= vertexCount) s.Fail();
        }
        t.area = s.ReadInt();
        t.height = s.ReadFloat();
        // The area may be -1 or the index of an object in this file, all of which have been read
        // by now.
        if (t.area < -1 || t.area >= pendingObjects_) s.Fail();
    }
    for (StartLightGroup& g : startLights) {
        s.ReadBytes(g.on, 4);
        g.on[3] |= 1;
    }
    // Without bit 4 the file holds no colours, and reading them would take bytes belonging to the
    // next fields.
    if (worldFlags & 16) {
        for (auto& c : objectColours) s.ReadBytes(c, 4);
    } else {
        for (int i = 0; i < 6; ++i) {
            std::memcpy(objectColours[i], DefaultObjectColours[i], 3);
            objectColours[i][3] = 0;
        }
    }
    s.ReadInt();
    s.ReadInt();
    crowdDensity = s.ReadFloat();
    // Must precede both the type conversion, since it compares indices with the file's own type
    // count, and the linking of surfaces, which uses section indices unchecked.
    if (!s.Ok() || !ValidateObjects()) return -1;
    if (BuiltInKindsAllowed()) {
        ConvertObjectTypes();
        // Set only after the colours were read, because until then the bit tells whether the file
        // contains them.
        worldFlags |= 16;
    }
    for (auto& o : objects) {
        if (o->GetKind() != KindSweptSurface) continue;
        auto& w = static_cast<SweptSurface&>(*o);
        // Plain pointers to objects owned by the list. The cast holds because ValidateObjects
        // accepted cross sections alone for these indices.
        w.startSectionPtr = static_cast<CrossSection*>(objects[w.startSection].get());
        w.endSectionPtr = static_cast<CrossSection*>(objects[w.endSection].get());
    }
    if (version <= 251 && gWorldServices.simulationRevision >= 15) ApplyGroupFixUps();
    if (variantFlags & 2) {
        // The bit was only the request left by StagePaths, so it is cleared before
        // ApplyOpenVariant does the work.
        variantFlags &= ~2;
        ApplyOpenVariant();
    }
    return 1;
}

// Every index a record carries is checked before anything follows it.
bool World::ValidateObjects() {
    int count = static_cast<int>(objects.size());
    int materialCount = static_cast<int>(materials.size());
    // The range is tested first, so GetKind is not called through a bad index. An object may not
    // name itself as its section.
    auto isSection = [&](int index, int self) {
        return index >= 0 && index < count && index != self && objects[index]->GetKind() == KindCrossSection;
    };
    for (int i = 0; i < count; ++i) {
        WorldObject& o = *objects[i];
        switch (o.GetKind()) {
            case KindPlaced: {
                int t = static_cast<PlacedObject&>(o).typeIndex;
                if (t < -1 || t >= fileTypeCount_) return false;
                break;
            }
            case KindWindTurbine: {
                int t = static_cast<WindTurbine&>(o).typeIndex;
                if (t < -1 || t >= fileTypeCount_) return false;
                break;
            }
            case KindCrossSection: {
                auto& c = static_cast<CrossSection&>(o);
                if (c.materialIndex >= materialCount) return false;
                // Links matter only with bit 0 set; without it their values are not examined.
                if ((c.sectionFlags & 1) && (!isSection(c.linkA, i) || !isSection(c.linkB, i))) return false;
                break;
            }
            case KindSweptSurface: {
                auto& w = static_cast<SweptSurface&>(o);
                if (!isSection(w.startSection, i) || !isSection(w.endSection, i)) return false;
                if (w.marker > 4) return false;  // finish and three splits
                // Both indices were proved to be cross sections above. Each sub-part must start at
                // a point of the first section and end at a point of the second.
                auto& a = static_cast<CrossSection&>(*objects[w.startSection]);
                auto& b = static_cast<CrossSection&>(*objects[w.endSection]);
                for (const SubPart& p : w.subParts)
                    if (p.startIndex >= a.points.size() || p.endIndex >= b.points.size()) return false;
                for (const Strip& t : w.strips) {
                    if (t.material >= materialCount) return false;
                    // In version 251 the property sits on the material, so it is copied to the
                    // surface here, right after the material index has been checked.
                    if (version == 251 && (materials[t.material].flags & 16)) w.surfaceFlags |= 32;
                }
                break;
            }
            case KindClothFlag:
                if (static_cast<ClothFlag&>(o).materialIndex >= materialCount) return false;
                break;
            default: break;
        }
    }
    return true;
}

// Every object with levels gets one light record per conditions row, and the file stores them row
// by row: with 3 rows and 10 such objects, 10 records for row 0, then 10 for row 1, 30 in all.
// Both files are closed afterwards, so later stages work from memory.
bool World::StageLighting() {
    size_t rows = conditions.size();
    for (auto& o : objects)
        if (o->HasLod()) static_cast<LodWorldObject&>(*o).lightRecords.assign(rows, LightRecord{});
    BinaryStream& s = lightsFile.IsOpen() ? lightsFile : worldFile;
    for (size_t row = 0; row < rows; ++row)
        for (auto& o : objects)
            if (o->HasLod() && !ReadLightRecord(static_cast<LodWorldObject&>(*o).lightRecords[row], s)) return false;
    bool ok = s.Ok();
    worldFile.Close();
    lightsFile.Close();
    loadPosition = 0;
    return ok;
}

void World::ResetStartLightsAndColours() {
    for (int g = 0; g < 4; ++g) {
        SetStartLight(g, false);
        startLights[g].slotCount = 0;
    }
    InitMaterialColours(materials, oldWorld);
}

void World::PlaceObjects(bool withLevels) {
    for (auto& o : objects)
        if (o->HasLod() == withLevels) o->Place();
}

// Sections and slopes each within range can still bend a surface's curves out past what fixed point holds.
bool World::SurfacesWithinWorld() const {
    for (const auto& o : objects) {
        if (o->GetKind() != KindSweptSurface) continue;
        const auto& w = static_cast<const SweptSurface&>(*o);
        // A surface without sub-parts is passed over, and its bounds are not looked at.
        if (w.subParts.empty()) continue;
        if (!InWorld(w.boundsMinX) || !InWorld(w.boundsMaxX) || !InWorld(w.boundsMinY) || !InWorld(w.boundsMaxY) ||
            !InWorld(w.zMin) || !InWorld(w.zMax))
            return false;
    }
    return true;
}

// Takes the highest marker number that applies to the current configuration, not how many there
// are: a single surface with marker 3 gives 3. The open variant has none.
void World::StageCheckpoints() {
    splitCount = 0;
    if (variantFlags & 2) return;
    // Configurations count from 1, so configuration 2 tests mask value 4 and bit 0 belongs to
    // none. The guard avoids a shift by 32 or more, which is undefined.
    uint32_t bit = currentConfig < 32 ? 1u << currentConfig : 0u;
    for (auto& o : objects) {
        if (o->GetKind() != KindSweptSurface) continue;
        const auto& w = static_cast<const SweptSurface&>(*o);
        if ((w.markerMask & bit) && w.marker > splitCount) splitCount = w.marker;
    }
}

// Sliced like StageObjects. With 30 of 120 materials ready it shows 25 percent and returns 0 to be
// called again.
int World::StageTextures(uint32_t deadline) {
    const int count = static_cast<int>(materials.size());
    const int sliceEnd = loadPosition + LoadSliceSize(count);
    while (loadPosition < count && (loadPosition < sliceEnd || BeforeDeadline(WorldClockMs(), deadline)))
        PrepareMaterial(*this, materials[loadPosition++]);
    if (loadPosition < count) {
        SetLoadProgressPercent("Loading textures", static_cast<int>(std::lround(100.0 * loadPosition / count)));
        return 0;
    }
    return 1;
}

// Fits one box around the nodes of the configurations whose path has both flag bits, and derives
// the map from it. With no such nodes the centre is 0, 0 and the radius the minimum of 384.
void World::FitTrackMap() {
    bool any = false;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < configCount; ++i) {
        const TrackPath& p = configs[i].path;
        if ((p.flags & 5) != 5) continue;
        for (const PathNode& n : p.nodes) {
            if (!any) {
                minX = maxX = n.position.x;
                minY = maxY = n.position.y;
                any = true;
            }
            minX = std::min(minX, n.position.x);
            maxX = std::max(maxX, n.position.x);
            minY = std::min(minY, n.position.y);
            maxY = std::max(maxY, n.position.y);
        }
    }
    // Added in 64 bits, so the sum cannot overflow before it is halved.
    mapCentreX = static_cast<int32_t>((int64_t(minX) + maxX) / 2);
    mapCentreY = static_cast<int32_t>((int64_t(minY) + maxY) / 2);
    double hx = (double(maxX) - minX) / 2 / 65536.0, hy = (double(maxY) - minY) / 2 / 65536.0;
    // The radius is in whole metres although the centre is 16.16. A box of 600 by 800 m has half
    // sides of 300 and 400, a half diagonal of 500 and, with the margin of 20, a radius of 520.
    mapRadius = std::max<int32_t>(384, static_cast<int32_t>(std::lround(std::hypot(hx, hy))) + 20);
    if (gWorldServices.setTrackMap) gWorldServices.setTrackMap(mapCentreX, mapCentreY, mapRadius);
}
