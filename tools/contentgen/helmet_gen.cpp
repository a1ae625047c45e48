// The helmet model of the content: a shell of rings with a visor band, written as data/hmn/helmet.sre.
#include "helmet_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/object_model_file.h"
#include "platform/system/files.h"

namespace {

constexpr float Pi = 3.14159265f;
constexpr float Radius = 0.15f;  // m: the shell
constexpr int Around = 12;       // points per ring
constexpr int Rings = 6;         // from the neck (-35 degrees) to the crown
enum Group : uint8_t { Shell, Visor, GroupCount };

int32_t Fixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }

void SetName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size - 1, std::strlen(text)));
}

}  // namespace

void BuildHelmetModel(ObjectModel& m) {
    m.Free();
    m.Init();
    SetName(m.name, sizeof m.name, "helmet");
    m.flags = int16_t(m.flags | 0xC0);  // no section words; no lamp names to convert
    m.sectionCount = 1;
    m.lodCount = 1;
    m.lodDistances[0] = 60 << 16;
    m.groupRows = 1;
    m.groupColumns = GroupCount;
    m.groups.assign(GroupCount, ObjectGroup{});
    ObjectGroup& shell = m.groups[Shell];
    shell.red = shell.green = shell.blue = 255;
    SetName(shell.name, sizeof shell.name, "shell");
    shell.mappingIndex = 0;
    ObjectGroup& visor = m.groups[Visor];
    visor.red = 24, visor.green = 28, visor.blue = 36;
    SetName(visor.name, sizeof visor.name, "visor");
    visor.mappingIndex = 1;

    ObjectTexture skin{}, plain{};
    skin.flags = 1;  // named after "HEL" and the driver's helmet skin when loaded
    SetName(skin.name, sizeof skin.name, "DEFAULT");
    SetName(plain.name, sizeof plain.name, "PLAIN~W");
    m.textures = {skin, plain};
    ObjectSurface s0{}, s1{};
    SetName(s0.name, sizeof s0.name, "shell");
    s0.textureIndex = 0;
    s0.uScale = s0.vScale = 64;
    SetName(s1.name, sizeof s1.name, "visor");
    s1.textureIndex = 1;
    s1.uScale = s1.vScale = 64;
    m.surfaces = {s0, s1};
    TextureMapping side{}, none{};
    SetName(side.name, sizeof side.name, "side");
    side.projection = 3;
    side.uMin = Fixed(-Radius), side.uMax = Fixed(Radius);
    side.vMin = Fixed(-Radius), side.vMax = Fixed(Radius);
    side.firstSurface = side.secondSurface = 0;
    SetName(none.name, sizeof none.name, "plain");
    none.firstSurface = none.secondSurface = 1;
    m.mappings = {side, none};
    std::memset(m.partNames, 0, sizeof m.partNames);
    SetName(m.partNames[0], ModelPartNameLength, "main");

    // Rings of points from the neck up, then the crown. The drawing turns the helmet a half turn about x from
    // the head's axes, so the model stands upside down: -z is up and -y the driver's forward.
    for (int r = 0; r < Rings; ++r) {
        const float lat = (-35.0f + r * (125.0f / Rings)) * Pi / 180.0f;
        for (int a = 0; a < Around; ++a) {
            const float lon = a * 2 * Pi / Around;
            m.points.push_back(ObjectPoint{0, 0, Fixed(Radius * std::cos(lat) * std::sin(lon)),
                                           -Fixed(Radius * std::cos(lat) * std::cos(lon)),
                                           -Fixed(Radius * std::sin(lat))});
        }
    }
    m.points.push_back(ObjectPoint{0, 0, 0, 0, -Fixed(Radius)});
    const uint16_t crown = uint16_t(m.points.size() - 1);
    auto at = [](int ring, int a) { return uint16_t(ring * Around + (a + Around) % Around); };
    auto tri = [&](uint16_t a, uint16_t b, uint16_t c, uint8_t group) {
        m.triangles.push_back(ObjectTriangle{0, 0, group, 1, 0, 0, {a, b, c}});
    };
    for (int r = 0; r + 1 < Rings; ++r)
        for (int a = 0; a < Around; ++a) {
            // The visor: the front three segments of the second and third ring bands.
            const bool front = (a <= 1 || a >= Around - 2) && (r == 1 || r == 2);
            const uint8_t g = front ? Visor : Shell;
            // Counter-clockwise seen from outside: lower left, lower right, upper right.
            tri(at(r, a), at(r, a + 1), at(r + 1, a + 1), g);
            tri(at(r, a), at(r + 1, a + 1), at(r + 1, a), g);
        }
    for (int a = 0; a < Around; ++a) tri(at(Rings - 1, a), at(Rings - 1, a + 1), crown, Shell);
    TidyObjectModel(m);
}

bool GenerateHelmet(const std::string& outDir) {
    const std::string folder = outDir + "/data/hmn";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "helmet: cannot create %s\n", folder.c_str());
        return false;
    }
    ObjectModel model;
    model.Init();
    BuildHelmetModel(model);
    const std::string path = folder + "/helmet.sre";
    const bool ok = SaveObjectModel(model, nullptr, path.c_str());
    model.Free();
    if (!ok) std::fprintf(stderr, "helmet: cannot write %s\n", path.c_str());
    return ok;
}
