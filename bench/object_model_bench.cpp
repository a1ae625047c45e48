// Object models: reading a mid-size one and one at the count limits, and building a model's render geometry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/binary_stream.h"
#include "graphics/object_model_file.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_build.h"

namespace {

// The text cut to the field and zero-filled.
void SetName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(std::strlen(text), size - 1));
}

// A car-sized body of revolution: rings x segments points, one half modelled and mirrored in x through the
// twin flags, eight groups in two colour rows, four textures and surfaces, two mappings.
ObjectModel MidSizeModel(int rings, int segments) {
    ObjectModel m;
    m.Init();
    SetName(m.name, sizeof m.name, "bench body");
    m.flags = 0x40 | 0x80;
    m.sectionCount = 2;
    m.lodCount = 1;
    m.lodDistances[0] = 200 << 16;
    constexpr int groups = 8;
    m.groupRows = 2;
    m.groupColumns = groups;
    m.groups.assign(2 * groups, ObjectGroup{});
    for (int i = 0; i < 2 * groups; ++i) {
        m.groups[i].red = static_cast<uint8_t>(30 * i);
        m.groups[i].mappingIndex = static_cast<uint16_t>(i % 2);
        char name[8];
        std::snprintf(name, sizeof name, "g%d", i);
        SetName(m.groups[i].name, sizeof m.groups[i].name, name);
    }
    const char* textures[] = {"paint", "trim", "glassATEST", "s_shadeALPHA"};
    for (const char* name : textures) {
        ObjectTexture t{};
        SetName(t.name, sizeof t.name, name);
        m.textures.push_back(t);
        ObjectSurface s{};
        SetName(s.name, sizeof s.name, name);
        s.textureIndex = static_cast<uint8_t>(m.surfaces.size());
        s.uScale = s.vScale = 64;
        m.surfaces.push_back(s);
    }
    TextureMapping side{};
    SetName(side.name, sizeof side.name, "side");
    side.projection = 2;
    side.uMin = -2 << 16;
    side.uMax = 2 << 16;
    side.vMax = 1 << 16;
    side.firstSurface = 0;
    side.secondSurface = 1;
    TextureMapping top = side;
    SetName(top.name, sizeof top.name, "top");
    top.projection = 5;
    top.uMin = 0;
    top.rotation = 20;
    top.firstSurface = top.secondSurface = 2;
    m.mappings = {side, top};

    // Half a shell: x >= 0, segments around from the top to the bottom; points at x = 0 lie on the mirror plane.
    for (int r = 0; r < rings; ++r) {
        double y = -2.0 + 4.0 * r / (rings - 1);
        double radius = 0.6 + 0.3 * std::sin(3.14159 * r / (rings - 1));
        for (int k = 0; k < segments; ++k) {
            double a = 3.14159265 * k / (segments - 1);
            ObjectPoint p{};
            p.x = static_cast<int32_t>(std::sin(a) * radius * 1.2 * 65536);
            p.y = static_cast<int32_t>(y * 65536);
            p.z = static_cast<int32_t>(std::cos(a) * radius * 65536);
            p.flags = (k == 0 || k == segments - 1) ? 2 : 1;
            m.points.push_back(p);
        }
    }
    for (int r = 0; r + 1 < rings; ++r) {
        for (int k = 0; k + 1 < segments; ++k) {
            auto at = [&](int rr, int kk) { return static_cast<uint16_t>(rr * segments + kk); };
            uint8_t group = static_cast<uint8_t>((r * groups) / (rings - 1));
            uint8_t section = static_cast<uint8_t>(k < segments / 2 ? 0 : 1);
            ObjectTriangle a{1, 0, group, 1, 0, section, {at(r, k), at(r + 1, k), at(r + 1, k + 1)}};
            ObjectTriangle b{1, 0, group, 2, 0, section, {at(r, k), at(r + 1, k + 1), at(r, k + 1)}};
            m.triangles.push_back(a);
            m.triangles.push_back(b);
        }
    }
    return m;
}

std::vector<uint8_t> FileBytesOf(const ObjectModel& model) {
    std::string path = (std::filesystem::temp_directory_path() / ("korvane_bench_" + std::to_string(getpid()) +
                                                                  ".vob")).string();
    std::vector<uint8_t> bytes;
    if (SaveObjectModel(model, nullptr, path.c_str())) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    return bytes;
}

// 256 textures, 4096 surfaces stored in the reverse of their sorted order and 4096 mappings: the most that a
// model may carry of the records that tidying reorders.
ObjectModel CountLimitModel() {
    ObjectModel m = MidSizeModel(3, 3);
    m.textures.clear();
    m.surfaces.clear();
    m.mappings.clear();
    char name[32];
    for (int i = 0; i < MaxModelTextures; ++i) {
        ObjectTexture t{};
        std::snprintf(name, sizeof name, i % 2 ? "tex%03dALPHA" : "tex%03d", i);
        SetName(t.name, sizeof t.name, name);
        m.textures.push_back(t);
    }
    for (int i = 0; i < MaxModelSurfaces; ++i) {
        ObjectSurface s{};
        std::snprintf(name, sizeof name, "s%04d", i);
        SetName(s.name, sizeof s.name, name);
        s.textureIndex = static_cast<uint8_t>(255 - i / 16);
        s.flags = static_cast<uint8_t>(i % 2);
        m.surfaces.push_back(s);
    }
    for (int i = 0; i < MaxModelSurfaces; ++i) {
        TextureMapping t{};
        t.firstSurface = i;
        t.secondSurface = MaxModelSurfaces - 1 - i;
        m.mappings.push_back(t);
    }
    for (ObjectGroup& g : m.groups) g.mappingIndex = 0;
    return m;
}

// Reads the model from its bytes once per iteration; false (with the error reported) when it cannot.
bool ReadEveryIteration(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        state.SkipWithError("could not write the model");
        return false;
    }
    for (auto _ : state) {
        BinaryStream s;
        int version = 0;
        s.OpenMemory(bytes.data(), bytes.size(), version);
        ObjectModel model;
        model.Init();
        if (!ReadObjectModel(model, s, version, false, 0, true, nullptr)) {
            state.SkipWithError("the model did not read back");
            return false;
        }
        benchmark::DoNotOptimize(model.triangles.data());
    }
    return true;
}

}  // namespace

// Reading tidies textures and surfaces; the time must stay proportional to the model's size.
static void BM_ReadObjectModelAtCountLimits(benchmark::State& state) {
    ReadEveryIteration(state, FileBytesOf(CountLimitModel()));
}
BENCHMARK(BM_ReadObjectModelAtCountLimits)->Unit(benchmark::kMillisecond);

// 1350 points and 2548 triangles (5096 once mirrored), written by our own writer.
static void BM_ReadObjectModel(benchmark::State& state) {
    std::vector<uint8_t> bytes = FileBytesOf(MidSizeModel(50, 27));
    if (!ReadEveryIteration(state, bytes)) return;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadObjectModel);

static void BM_BuildRenderGeometry(benchmark::State& state) {
    ObjectModel model = MidSizeModel(50, 27);
    PrepareObjectModelMaterials(model, false, false, 0, ~0u);
    RenderGeometry target;
    size_t triangles = 0;
    for (auto _ : state) {
        BuildRenderGeometry(model, 0, ~0u, static_cast<int>(state.range(0)), nullptr, 65536, 65536, target);
        triangles = target.triangles.size();
        benchmark::DoNotOptimize(target.vertices.data());
    }
    if (triangles == 0) state.SkipWithError("nothing was built");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(triangles));
}
BENCHMARK(BM_BuildRenderGeometry)->Arg(0)->Arg(1);
