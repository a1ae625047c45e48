// The table of fuzz targets and the scratch game folder they read from.
#include "fuzz_targets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/binary_stream.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "graphics/object_model.h"
#include "graphics/object_model_file.h"
#include "interface/font_file.h"
#include "physics/solid_hull.h"
#include "platform/gfx/image_files.h"
#include "platform/gfx/shader_translator.h"
#include "vehicle/car_definition.h"
#include "vehicle/car_profile_curve.h"
#include "vehicle/car_setup.h"
#include "vehicle/engine.h"
#include "vehicle/wheel_description.h"
#include "world/object_type.h"
#include "world/track_material.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_object.h"
#include "world/world_services.h"
#include "world/world_writer.h"

// Pairs each target name with a function that passes one input to one reader, and keeps the
// scratch folder for readers that load by path. Adapters here either open the bytes in memory,
// mostly as a BinaryStream, or store them with WriteScratchFile and load the same relative path
// back. Those relative paths resolve only once EnterScratchGameFolder has changed the working
// directory. Callers pick a row of the table by name or index and call its run function, many
// times in one process, so several adapters reset global state before they read.
void FuzzPacketBundle(const uint8_t* data, size_t size);
void FuzzDiDivDispatch(const uint8_t* data, size_t size);
void FuzzMasterMessages(const uint8_t* data, size_t size);
void FuzzMasterGameMessages(const uint8_t* data, size_t size);
void FuzzStreamMessages(const uint8_t* data, size_t size);
void FuzzKnowledge(const uint8_t* data, size_t size);
void FuzzPathLines(const uint8_t* data, size_t size);
void FuzzGrid(const uint8_t* data, size_t size);
void FuzzReplay(const uint8_t* data, size_t size);
void FuzzLayout(const uint8_t* data, size_t size);
void FuzzPositionRecords(const uint8_t* data, size_t size);
void FuzzGamePackets(const uint8_t* data, size_t size);
void FuzzColours(const uint8_t* data, size_t size);
void FuzzViews(const uint8_t* data, size_t size);
void FuzzKeySet(const uint8_t* data, size_t size);
void FuzzControls(const uint8_t* data, size_t size);
void FuzzAINames(const uint8_t* data, size_t size);
void FuzzWave(const uint8_t* data, size_t size);
void FuzzOgg(const uint8_t* data, size_t size);
void FuzzScript(const uint8_t* data, size_t size);
void FuzzBans(const uint8_t* data, size_t size);

namespace {

// Absolute path of the scratch folder. Empty means it has not been made yet, so this doubles as
// the once-only flag of EnterScratchGameFolder.
std::string gScratch;

void MakeFolder(const std::string& path) { mkdir(path.c_str(), 0700); }

// A header-prefixed block, as the readers of embedded bodies get it from their file.
int OpenBlock(BinaryStream& s, const uint8_t* data, size_t size) {
    // The version comes back through OpenMemory's out parameter; the 0 is what callers get if the
    // call leaves it unset.
    int version = 0;
    s.OpenMemory(data, size, version);
    return version;
}

// The copy adds the terminating zero that raw input lacks. A reader given c_str() stops at the
// first zero byte, so input bytes after an embedded zero go unseen.
std::string Text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

void WorldFile(const uint8_t* data, size_t size) {
    WriteScratchFile("wld", "FZ.wld", data, size);
    // Services and globals outlive a call, so they are reset before each world rather than carried
    // over from the previous input.
    ResetWorldServices();
    ResetWorldGlobals();
    InstallWorldPhysicsServices();
    World world;
    if (world.Open("FZ", "FZ", 0, 0, 1, 0, 0) != 1) return;
    // Loading goes in steps until LoadStep returns true; the cap of 100 ends the run for an input
    // whose loading never reports that it is done.
    for (int i = 0; i < 100 && !world.LoadStep(); ++i) {
    }
}

// Reads records back to back from one stream, up to 64, stopping at the first that yields no
// object, on a stream error or when no bytes remain.
void WorldObjectRecord(const uint8_t* data, size_t size) {
    BinaryStream s;
    const int version = OpenBlock(s, data, size);
    ResetWorldServices();
    InstallWorldPhysicsServices();
    for (int i = 0; i < 64 && s.Ok() && s.Remaining() > 0; ++i) {
        std::unique_ptr<WorldObject> object = CreateWorldObject(s, version);
        if (!object) break;
        // A start grid is placed with its world and asked for the places a race may use.
        if (object->GetKind() != KindStartGrid) continue;
        // The static_cast is valid only because the kind check above has passed over every other
        // kind of object.
        StartGrid& grid = static_cast<StartGrid&>(*object);
        grid.Place();
        FixedVec3 position;
        float heading = 0;
        // Rows and columns come from the input, so the product is capped: 4 rows of 2 ask for
        // places 0 to 7, 20 rows of 2 stop at 32 instead of 40, and a zero in either asks for
        // none.
        for (int p = 0; p < std::min(int(grid.rows) * grid.columns, 32); ++p) grid.GetGridPlace(p, position, heading);
    }
}

void ObjectTypeRecord(const uint8_t* data, size_t size) {
    BinaryStream s;
    const int version = OpenBlock(s, data, size);
    ResetWorldServices();
    InstallWorldPhysicsServices();
    ObjectType type;
    ReadObjectType(type, s, version);
    // The model goes back through the service hook along with its kind. Both tests are needed, as
    // a type may have no model and the hook may be unset.
    if (type.model && gWorldServices.freeModel) gWorldServices.freeModel(type.modelKind, type.model);
}

void Materials(const uint8_t* data, size_t size) {
    BinaryStream s;
    const int version = OpenBlock(s, data, size);
    std::vector<TrackMaterial> table;
    ReadMaterialTable(s, version, table);
}

void Path(const uint8_t* data, size_t size) {
    BinaryStream s;
    const int version = OpenBlock(s, data, size);
    TrackPath path;
    path.Read(s, version);
}

void PathFile(const uint8_t* data, size_t size) {
    WriteScratchFile("pth", "FZ1.pth", data, size);
    std::vector<PathNode> pitNodes;
    ReadPathFile("data/pth/FZ1.pth", pitNodes);
}

void ObjectModelFile(const uint8_t* data, size_t size) {
    WriteScratchFile("veh", "FZ.vob", data, size);
    // The read context is global, so it is cleared to keep one model's read from starting on what
    // the last one left there.
    ResetObjectModelReadContext();
    ObjectModel model;
    LoadObjectModel(model, nullptr, "data/veh/FZ.vob", false, "FZ");
}

void Hull(const uint8_t* data, size_t size) {
    BinaryStream s;
    // The returned version is dropped because the hull's Read takes none.
    OpenBlock(s, data, size);
    SolidHull hull;
    hull.Read(s);
}

void CarDefinitionFile(const uint8_t* data, size_t size) {
    BinaryStream s;
    const int version = OpenBlock(s, data, size);
    CarDefinition definition;
    ReadCarDefinition(s, version, false, definition);
}

void SetupFile(const uint8_t* data, size_t size) {
    WriteScratchFile("setups", "FZ.set", data, size);
    CarSetup setup{};
    setup.Load("data/setups/FZ.set");
}

void EngineFile(const uint8_t* data, size_t size) {
    WriteScratchFile("engine", "FZ.eng", data, size);
    Engine engine;
    ReadEngineFile("data/engine/FZ.eng", engine);
}

void ProfileCurve(const uint8_t* data, size_t size) {
    BinaryStream s;
    const int version = OpenBlock(s, data, size);
    CarProfileCurve curve;
    curve.Read(s, version);
}

void WheelDescriptionRecord(const uint8_t* data, size_t size) {
    BinaryStream s;
    const int version = OpenBlock(s, data, size);
    WheelDescription description;
    ReadWheelDescription(description, s, version);
}

void Profile(const uint8_t* data, size_t size) {
    WriteScratchFile("misc", "FZ.ply", data, size);
    PlayerProfile profile;
    LoadPlayerProfileFile("data/misc/FZ.ply", profile);
}

void ConfigText(const uint8_t* data, size_t size) {
    // Defaults go in first, so a setting the text does not mention does not keep the previous
    // input's value.
    SetConfigDefaults();
    CfgScratch scratch;
    // The view covers exactly size bytes with no terminating zero after them, so the reader has to
    // go by the length.
    ReadConfigText(std::string_view(reinterpret_cast<const char*>(data), size), scratch);
    ApplyConfigRules(scratch, ConfigEnvironment{});
}

void CommandLine(const uint8_t* data, size_t size) {
    ResetCommandLine();
    ResetHostOptions();
    // The temporary string lives until the end of this full expression, which keeps the pointer
    // valid for the whole parse.
    ParseCommandLine(Text(data, size).c_str());
}

void Font(const uint8_t* data, size_t size) {
    WriteScratchFile("abc", "fz.abc", data, size);
    LoadFontFile("data/abc/fz.abc");
    // Runs whether or not the load succeeded, so fonts do not pile up from input to input.
    FreeFonts();
}

void Language(const uint8_t* data, size_t size) {
    WriteScratchFile("language", "Fuzzish.txt", data, size);
    ResetTranslations();
    LoadLanguage("Fuzzish", 0);
    LoadLanguage("Fuzzish", 0);  // a second load replaces the first
    ResetTranslations();
}

void Jpeg(const uint8_t* data, size_t size) {
    gfx::Image image;
    gfx::DecodeJpeg(data, size, image);
}

void Dds(const uint8_t* data, size_t size) {
    gfx::DdsFile file;
    if (gfx::ReadDds(data, size, file) != gfx::Result::Ok) return;
    gfx::Image image;
    // Only the first level is decoded, and the test keeps levels[0] from being read when the file
    // gave no levels.
    if (!file.levels.empty())
        gfx::DecodeLevel(file.format, file.width, file.height, file.levels[0], image);
}

void Shader(const uint8_t* data, size_t size) {
    gfx::ShaderProgram program;
    // Only a program that assembles goes on to be translated and interpreted; the registers start
    // value-initialised, so the run depends on the program alone.
    if (gfx::AssembleShader(reinterpret_cast<const char*>(data), size, program) != gfx::Result::Ok) return;
    gfx::TranslateToGlsl(program);
    gfx::ShaderRegisters in{};
    gfx::ShaderOutputs out{};
    gfx::InterpretShader(program, in, out);
}

}  // namespace

// Names must be unique and, as they also become test names, hold only letters, digits and
// underscores. A name is also the subfolder of the target's kept inputs and the part after fuzz_
// in a link, so renaming a row means renaming those too.
const FuzzTarget kFuzzTargets[] = {
    {"world", WorldFile, "wld", "wld"},
    {"world_object", WorldObjectRecord, "", ""},
    {"object_type", ObjectTypeRecord, "", ""},
    {"materials", Materials, "", ""},
    {"path", Path, "", ""},
    {"path_file", PathFile, "pth", "pth"},
    {"object_model", ObjectModelFile, "veh", "vob"},
    {"hull", Hull, "", ""},
    {"car_definition", CarDefinitionFile, "veh", "veh"},
    {"setup", SetupFile, "setups", "set"},
    {"engine", EngineFile, "engine", "eng"},
    {"profile_curve", ProfileCurve, "", ""},
    {"wheel_description", WheelDescriptionRecord, "", ""},
    {"profile", Profile, "misc", "ply"},
    {"config", ConfigText, "", ""},
    {"command_line", CommandLine, "", ""},
    {"font", Font, "abc", "abc"},
    {"language", Language, "language", "txt"},
    {"jpeg", Jpeg, "skins", "jpg"},
    {"dds", Dds, "skins_dds", "dds"},
    {"shader", Shader, "", ""},
    {"packet_bundle", FuzzPacketBundle, "", ""},
    {"stream_messages", FuzzStreamMessages, "", ""},
    {"didiv_dispatch", FuzzDiDivDispatch, "", ""},
    {"knowledge", FuzzKnowledge, "knw", "knw"},
    {"path_lines", FuzzPathLines, "knw", "trs"},
    {"grid", FuzzGrid, "grids", "voz"},
    {"replay", FuzzReplay, "misc", "spr"},
    {"layout", FuzzLayout, "training", "lyt"},
    {"position_records", FuzzPositionRecords, "", ""},
    {"game_packets", FuzzGamePackets, "", ""},
    {"colours", FuzzColours, "colours", "col"},
    {"views", FuzzViews, "views", "cvw"},
    {"key_set", FuzzKeySet, "misc", "kbs"},
    {"controls", FuzzControls, "misc", "con"},
    {"ai_names", FuzzAINames, "misc", "nam"},
    {"wave", FuzzWave, "sound", "wav"},
    {"ogg", FuzzOgg, "ogg", "ogg"},
    {"script", FuzzScript, "script", "qzt"},
    {"bans", FuzzBans, "", ""},
    {"master_messages", FuzzMasterMessages, "", ""},
    {"master_game_messages", FuzzMasterGameMessages, "", ""},
};
// Derived from the array, so a new row is counted without an edit; the regression test uses it as
// the exclusive end of its index range.
const size_t kFuzzTargetCount = sizeof kFuzzTargets / sizeof kFuzzTargets[0];

// The match is exact and case-sensitive: a program called fuzz_world looks up "world", while
// "World" finds nothing. The result points into the static table, so callers must not free it.
const FuzzTarget* FindFuzzTarget(const char* name) {
    for (size_t i = 0; i < kFuzzTargetCount; ++i)
        if (std::strcmp(kFuzzTargets[i].name, name) == 0) return &kFuzzTargets[i];
    // The fuzzer entry relies on null here to report an unknown name and exit with status 2.
    return nullptr;
}

// Safe to call repeatedly: the first call makes the folder and moves the process into it, later
// ones return at once. A failure of mkdtemp, chdir or the block write aborts, since the targets
// could not run meaningfully.
void EnterScratchGameFolder() {
    if (!gScratch.empty()) return;
    // A writable array rather than a pointer to a literal, because mkdtemp replaces the X
    // characters in place.
    char pattern[] = "/tmp/korvane-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    gScratch = pattern;
    MakeFolder(gScratch + "/data");
    // A folder passed to WriteScratchFile has to be listed here; otherwise its fopen fails and the
    // program aborts.
    for (const char* folder : {"wld", "pth", "veh", "setups", "engine", "misc", "abc", "language", "knw", "grids", "spr",
                               "mpr", "colours", "views", "sound", "ogg", "script"})
        MakeFolder(gScratch + "/data/" + folder);
    // From here on, relative paths such as data/wld/FZ.wld land in the scratch folder, for the
    // writer and the readers alike.
    if (chdir(gScratch.c_str()) != 0) std::abort();
    // Worlds stand on the block of built-in kinds; an empty one lets a fuzzed world be read past it.
    if (!WriteBuiltInObjectBlock(BuiltInObjectBlockPath().c_str(), {})) std::abort();
}

// Enters the scratch folder itself, so a target works even if its caller did not. Mode "wb"
// truncates, so a 10-byte input written after a 300-byte one leaves no old tail behind.
void WriteScratchFile(const char* folder, const char* name, const uint8_t* data, size_t size) {
    EnterScratchGameFolder();
    const std::string path = std::string("data/") + folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    // An empty input may come with a null pointer, so the write is skipped; the file still exists,
    // with length zero.
    if (size) std::fwrite(data, 1, size, f);
    // Closing flushes the buffered bytes, which must happen before the target opens the same path
    // to read it.
    std::fclose(f);
}
