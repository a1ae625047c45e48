// Trackside furniture of the circuits: the sponsor boards, catch fences and marshal posts as block models, and
// their pictures painted here: sponsor names in a small block font, and a seated crowd for the grandstands.
#include "trackside_gen.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "graphics/object_model.h"
#include "object_kinds.h"
#include "platform/system/files.h"
#include "track_gen.h"

const char* const CrowdTextureName = "CROWD";

namespace {

// Made-up names, and the colours of each board: ground, letters, and the stripe along its foot.
struct Sponsor {
    const char* name;
    uint8_t ground[3], letters[3], stripe[3];
};
constexpr Sponsor Sponsors[SponsorCount] = {
    {"VELDRA", {20, 40, 120}, {250, 250, 250}, {240, 200, 30}},
    {"KORSO OIL", {240, 200, 30}, {25, 25, 25}, {200, 30, 30}},
    {"TRAMWELL", {245, 245, 245}, {190, 25, 30}, {30, 30, 30}},
    {"OXLEY TYRES", {25, 25, 25}, {240, 130, 20}, {240, 240, 240}},
};

// Letters 5 wide and 7 high, a row of five '#' or '.' from the top.
struct Glyph {
    char letter;
    const char* rows[7];
};
constexpr Glyph Font[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
};

const Glyph* GlyphOf(char c) {
    for (const Glyph& g : Font)
        if (g.letter == c) return &g;
    return nullptr;  // a space
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

void Put(std::vector<uint8_t>& rgb, int side, int x, int y, const uint8_t* colour, int shade) {
    uint8_t* p = &rgb[(size_t(y) * side + x) * 3];
    for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(int(colour[k]) + shade, 0, 255));
}

// Blocks of one model, each at most `reach` m away to be seen.
bool AddBlocks(WorldFileContent& world, const char* name, const std::vector<ModelBlock>& blocks, float reach,
               const std::string& scratchFolder, int& index) {
    index = static_cast<int>(world.types.size());
    return AddModelType(world, name, blocks, scratchFolder, reach);
}

}  // namespace

const char* SponsorName(int n) { return Sponsors[std::clamp(n, 0, SponsorCount - 1)].name; }

std::string SponsorTextureName(int n) { return "ADS" + std::to_string(std::clamp(n, 0, SponsorCount - 1)); }

std::vector<uint8_t> PaintSponsorBoard(int n) {
    const Sponsor& s = Sponsors[std::clamp(n, 0, SponsorCount - 1)];
    const int side = BoardTextureSide;
    std::vector<uint8_t> rgb(size_t(side) * side * 3);
    // The board is six times as long as it is high: a letter cell of 6 columns by 7 rows takes cell x 6 pixels
    // across and (side / 2) / 7 up, so the letters stand upright on it.
    const int length = static_cast<int>(std::strlen(s.name));
    const int cell = std::min(side / (length + 1), 40);
    const int column = cell / 6, row = side / 2 / 7;
    const int left = (side - column * (6 * length - 1)) / 2, top = side / 5;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int grain = int(Hash(uint32_t(x), uint32_t(y), 31u + uint32_t(n)) & 15) - 8;
            const uint8_t* colour = y >= side * 7 / 8 ? s.stripe : s.ground;
            const int gx = (x - left) / std::max(column, 1), gy = (y - top) / std::max(row, 1);
            if (x >= left && y >= top && gy < 7 && gx < 6 * length) {
                const Glyph* g = GlyphOf(s.name[gx / 6]);
                if (g && gx % 6 < 5 && g->rows[gy][gx % 6] == '#') colour = s.letters;
            }
            Put(rgb, side, x, y, colour, grain);
        }
    return rgb;
}

std::vector<uint8_t> PaintCrowd() {
    // Ten seated people across: a head over shoulders in a shirt of their own colour, between the seats' dark
    // backs; the picture's top is their heads'.
    const int side = CrowdTextureSide, person = side / 10;
    static const uint8_t shirts[8][3] = {{200, 40, 40}, {40, 80, 190}, {235, 235, 230}, {240, 200, 40},
                                         {40, 140, 70}, {30, 30, 35},  {240, 120, 30}, {120, 60, 150}};
    static const uint8_t skins[4][3] = {{230, 190, 160}, {200, 150, 110}, {150, 100, 70}, {95, 65, 45}};
    static const uint8_t seat[3] = {70, 70, 78};
    std::vector<uint8_t> rgb(size_t(side) * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int who = x / person, within = x % person;
            const uint32_t h = Hash(uint32_t(who), 7u, 5u);
            const int grain = int(Hash(uint32_t(x), uint32_t(y), 9u) & 15) - 8;
            // Heads about a third of a person wide, sitting a little higher or lower each.
            const int headTop = side / 10 + int(h % 7), headBottom = headTop + side / 4;
            const int centre = person / 2 + int((h >> 4) % 3) - 1;
            const int dx = within - centre;
            const uint8_t* colour = seat;
            if (y >= headTop && y < headBottom && std::abs(dx) <= person / 4)
                colour = skins[(h >> 8) % 4];
            else if (y >= headBottom && std::abs(dx) <= person / 2 - 1 - (y < headBottom + 6 ? 2 : 0))
                colour = shirts[(h >> 12) % 8];
            Put(rgb, side, x, y, colour, grain);
        }
    return rgb;
}

bool GenerateTracksideTextures(const std::string& outDir) {
    const std::string folder = outDir + "/data/pic";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "trackside textures: cannot create %s\n", folder.c_str());
        return false;
    }
    auto write = [&](const std::string& name, const std::vector<uint8_t>& rgb) {
        const std::string path = folder + "/" + name + ".raw";
        if (platform::AtomicWriteFile(path, rgb.data(), rgb.size())) return true;
        std::fprintf(stderr, "trackside textures: cannot write %s\n", path.c_str());
        return false;
    };
    for (int n = 0; n < SponsorCount; ++n)
        if (!write(SponsorTextureName(n), PaintSponsorBoard(n))) return false;
    return write(CrowdTextureName, PaintCrowd());
}

bool AddTracksideTypes(WorldFileContent& world, const std::string& scratchFolder, TracksideTypes& types) {
    // Boards: the picture on the face towards -y, a dark frame behind it, two legs; seen to 250 m.
    const float half = static_cast<float>(BoardLength / 2);
    std::vector<std::string> names(SponsorCount);
    for (int n = 0; n < SponsorCount; ++n) {
        names[size_t(n)] = SponsorTextureName(n);
        std::vector<ModelBlock> board = {{{-half, 0, 1.0f}, {half, 0.08f, 2.0f}, "dark"},
                                         {{-half + 0.4f, 0.01f, 0}, {-half + 0.55f, 0.07f, 1.0f}, "steel"},
                                         {{half - 0.55f, 0.01f, 0}, {half - 0.4f, 0.07f, 1.0f}, "steel"}};
        ModelBlock face{{-half, -0.02f, 1.0f}, {half, 0, 2.0f}, "white"};
        face.texture = names[size_t(n)].c_str();
        board.push_back(face);
        if (!AddBlocks(world, "sponsor board", board, 250, scratchFolder, types.board[n])) return false;
    }
    // A catch fence section along x: posts every 3 m, wire strands and a top rail, 3.2 m high; seen to 200 m.
    const float fence = static_cast<float>(FenceLength / 2);
    std::vector<ModelBlock> fenceBlocks;
    for (float x : {-fence, 0.0f, fence - 0.1f}) fenceBlocks.push_back({{x, -0.05f, 0}, {x + 0.1f, 0.05f, 3.2f}, "steel"});
    for (float z : {0.9f, 1.5f, 2.1f, 2.7f}) fenceBlocks.push_back({{-fence, -0.012f, z}, {fence, 0.012f, z + 0.03f}, "grey"});
    fenceBlocks.push_back({{-fence, -0.04f, 3.15f}, {fence, 0.04f, 3.22f}, "steel"});
    if (!AddBlocks(world, "catch fence", fenceBlocks, 200, scratchFolder, types.fence)) return false;
    // A marshal post: a white hut on a low platform, its orange roof and a green flag board towards -y; 400 m.
    const std::vector<ModelBlock> post = {{{-1.3f, -1.3f, 0}, {1.3f, 1.3f, 0.3f}, "concrete"},
                                          {{-1, -0.6f, 0.3f}, {1, 1, 2.5f}, "white"},
                                          {{-1.2f, -1.1f, 2.5f}, {1.2f, 1.2f, 2.75f}, "orange"},
                                          {{-0.9f, -0.62f, 1.4f}, {0.9f, -0.6f, 2.1f}, "dark"},
                                          {{-1.25f, -1.3f, 0.3f}, {-1.15f, -1.2f, 1.3f}, "steel"},
                                          {{1.15f, -1.3f, 0.3f}, {1.25f, -1.2f, 1.3f}, "steel"},
                                          {{-1.25f, -1.3f, 1.2f}, {1.25f, -1.2f, 1.3f}, "orange"},
                                          {{1.3f, -0.2f, 2.75f}, {1.36f, -0.14f, 4.2f}, "steel"},
                                          {{1.36f, -0.2f, 3.5f}, {2.1f, -0.16f, 4.1f}, "green"}};
    return AddBlocks(world, "marshal post", post, 400, scratchFolder, types.marshalPost);
}
