// The layout tests' sample world and file helpers.
#include "layout_fixture.h"

#include <fstream>
#include <iterator>

#include "core/command_line.h"
#include "platform/system/files.h"
#include "world_fixture.h"

namespace layouttest {

// An output stream makes no folders, so the path's parent is made first: "data/layout/a.lyt" asks
// for "data/layout". A bare name skips this.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) platform::CreateFolder(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The list is the global recorder's, shared by all fixtures.
std::vector<std::string>& LayoutWorld::Messages() { return worldtest::gRecorder.messages; }

LayoutWorld::LayoutWorld() {
    worldtest::ResetAll();
    ResetHostOptions();
    gLayoutServices = LayoutServices{};
    ClearLayoutName();
    CloseLayoutFile();
    folder_ = new ScopedWorkingFolder(dir.Path());
    const std::string data = dir.File("data");
    worldtest::WriteWorld(data, "ab_layout", worldtest::SampleWorld());
    // The global holds a raw pointer into the static string below. Assigning that string may move
    // its characters, so the pointer is dropped first and taken again afterwards.
    gWorldDataFolder = nullptr;
    static std::string dataFolder;
    dataFolder = data;
    gWorldDataFolder = dataFolder.c_str();
    // An early return leaves ok false, which tests must check before using the world.
    if (world.Open("ab_layout", nullptr, 0, 0, 1, 0, 0) != 1) return;
    worldtest::LoadAll(world);
    if (world.loadFailed || world.types.size() < size_t(BuiltInKindCount)) return;
    // Kinds without a model: they place as points, which is all the layout rules need.
    for (int kind : {BarrierKind, ConeKind, TyreKind}) {
        world.types[size_t(kind)].builtIn = 1;
        world.types[size_t(kind)].modelKind = 2;
    }
    ok = true;
}

LayoutWorld::~LayoutWorld() {
    CloseLayoutFile();
    ClearLayoutName();
    // Unloaded here because the member's own destructor runs only after this body, when the resets
    // below are done.
    world.Unload();
    delete folder_;
    worldtest::ResetAll();
    ResetHostOptions();
}

}  // namespace layouttest
