// The menu screens' pictures, path previews and help texts, drawn and written by the content generator.
#include "screen_content.h"

#include <unistd.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "car_figures.h"
#include "core/car_tables.h"
#include "platform/system/files.h"
#include "screens/path_preview.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_services.h"

namespace {

// An RGB canvas, top row first.
struct Canvas {
    // Each colour is 0xRRGGBB; the top byte is ignored. Pixels lie row after row without padding,
    // three bytes each, which is the layout the JPEG writer reads. A new canvas is black.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0) {}
    // Pixels off the canvas are dropped silently, so Disc and Box may reach over an edge without
    // clipping of their own.
    void Set(int x, int y, uint32_t colour) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = uint8_t(colour >> 16);
        p[1] = uint8_t(colour >> 8);
        p[2] = uint8_t(colour);
    }
    // A filled disc. The loops run over a square that is a little too large, since the casts cut
    // off fractions, and the distance test decides which pixels belong.
    void Disc(float cx, float cy, float r, uint32_t colour) {
        for (int y = int(cy - r); y <= int(cy + r) + 1; ++y)
            for (int x = int(cx - r); x <= int(cx + r) + 1; ++x)
                if ((float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy) <= r * r) Set(x, y, colour);
    }
    // The right and bottom edges are left out, so boxes that share an edge coordinate meet without
    // overlapping.
    void Box(int x0, int y0, int x1, int y1, uint32_t colour) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Set(x, y, colour);
    }
};

// The JPEG encoder's output callback. The picture arrives in pieces, so each call appends to the
// vector that context points to.
void WriteToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// The picture is encoded completely in memory first, so a failed encoding returns before the file
// at path is touched.
bool WriteJpeg(const std::string& path, const Canvas& c) {
    std::vector<uint8_t> bytes;
    if (!stbi_write_jpg_to_func(WriteToVector, &bytes, c.width, c.height, 3, c.rgb.data(), 90)) return false;
    return platform::AtomicWriteFile(path, bytes.data(), bytes.size());
}

// Blends channel by channel from a (t = 0) to b (t = 1). Halfway from 0x14 to 0x03 is 11.5, which
// rounds to 12. The clamp keeps a channel from leaving 0 to 255 and spilling into its neighbour.
uint32_t Mix(uint32_t a, uint32_t b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto channel = [&](int shift) {
        const float x = float((a >> shift) & 255), y = float((b >> shift) & 255);
        return uint32_t(std::lround(x + (y - x) * t)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// A background: a diagonal gradient between two colours with soft bands of a third, different per screen.
Canvas PaintBackground(int index) {
    // Both tables are indexed directly, so index must be 0 to 7, one entry per name in
    // GenerateScreenContent's Backgrounds list.
    static const uint32_t Tops[8] = {0x14223A, 0x1E2A1A, 0x2A1C14, 0x202020, 0x18182C, 0x101018, 0x1C2A2A, 0x26201A};
    static const uint32_t Bottoms[8] = {0x03060C, 0x060A04, 0x0A0604, 0x080808, 0x04040C, 0x000004, 0x040A0A, 0x0A0804};
    const int side = 512;
    Canvas c(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Runs from 0 in the top left corner to just under 1 in the bottom right one: (153.3 +
            // 511) / 665.6 is about 0.998.
            const float t = (float(x) * 0.3f + float(y)) / (1.3f * float(side));
            // A sine from 0 to 1 that repeats about every 314 pixels across. The index moves its
            // phase by one radian per screen, and the third colour never exceeds 12 percent.
            const float band = 0.5f + 0.5f * std::sin((float(x) - float(y) * 0.6f) * 0.02f + float(index));
            c.Set(x, y, Mix(Mix(Tops[index], Bottoms[index], t), 0x3A4A60, band * 0.12f));
        }
    return c;
}

// The outlines of a group's configurations, for its picture.
struct GroupOutlines {
    std::vector<PathPreview> previews;
};

// Draws every node as a dot, fitting all configurations into one common frame so that their shared
// stretches lie on top of each other. Node positions are fixed point with 65536 to the unit.
void DrawOutlines(Canvas& c, const GroupOutlines& g, uint32_t colour) {
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const PathPreview& p : g.previews)
        for (const PathPreviewNode& n : p.nodes) {
            minX = std::min(minX, float(n.x) / 65536.0f);
            maxX = std::max(maxX, float(n.x) / 65536.0f);
            minY = std::min(minY, float(n.y) / 65536.0f);
            maxY = std::max(maxY, float(n.y) / 65536.0f);
        }
    // The bounds are still inverted only when there was no node at all; the picture then keeps its
    // plain ground.
    if (minX > maxX) return;
    // The larger extent sets the scale for both axes, so the shape is not distorted. The factor
    // leaves a margin, and the added 1 prevents a division by zero when all nodes coincide.
    const float span = std::max(maxX - minX, maxY - minY) * 1.15f + 1.0f;
    const float scale = float(c.width) / span;
    const float cx = (minX + maxX) * 0.5f, cy = (minY + maxY) * 0.5f;
    for (const PathPreview& p : g.previews)
        for (const PathPreviewNode& n : p.nodes) {
            const float x = (float(n.x) / 65536.0f - cx) * scale + float(c.width) * 0.5f;
            // World y grows upwards while canvas rows count downwards, hence the subtraction.
            const float y = float(c.height) * 0.5f - (float(n.y) / 65536.0f - cy) * scale;
            c.Disc(x, y, 2.5f, colour);
        }
}

Canvas PaintGroupPicture(int index, const GroupOutlines& outlines) {
    static const uint32_t Grounds[7] = {0x2E4A24, 0x4A4232, 0x5A5A46, 0x3A4638, 0x3C3C44, 0x24402E, 0x505050};
    const int side = 256;
    Canvas c(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // A repeatable pattern from -6 to 6, with no random source, so the same index always
            // gives the same ground. One value shifts all three channels, which changes brightness
            // rather than tint.
            const int noise = ((x * 37 + y * 11 + index * 7) % 13) - 6;
            const uint32_t g = Grounds[index % 7];
            const auto shade = [&](int shift) { return uint32_t(std::clamp(int((g >> shift) & 255) + noise, 0, 255)) << shift; };
            c.Set(x, y, shade(16) | shade(8) | shade(0));
        }
    DrawOutlines(c, outlines, 0x202020);
    return c;
}

// The atlas: car i in column i mod 4, row i div 4, drawn in the middle band of its cell (a side view).
Canvas PaintCarAtlas() {
    const int cell = 128, columns = 4, rows = 8;
    Canvas c(cell * columns, cell * rows);
    c.Box(0, 0, c.width, c.height, 0x101010);
    // Cars beyond the 32 cells are not drawn, and cells without a car keep the background colour.
    for (int i = 0; i < CarModelCount && i < columns * rows; ++i) {
        // Car 5, for example, falls in column 1, row 1, with its corner at (128, 128).
        const CarFigures& car = CarFiguresTable[i];
        const int x0 = (i % columns) * cell, y0 = (i / columns) * cell;
        const int mid = y0 + cell / 2;
        // 0.05 of 1024 rows is 51 after the cut, so the band is 102 rows high. The car drawn below
        // reaches from 24 rows above the middle to 28 below it and stays inside.
        const int bandHalf = int(0.05f * float(c.height) / 1.0f);  // the 0.1 of the height the list shows
        c.Box(x0 + 4, mid - bandHalf, x0 + cell - 4, mid + bandHalf, 0x303848);
        // Body, cabin, stripe and wheels, inside the band.
        c.Box(x0 + 14, mid - 8, x0 + cell - 14, mid + 16, car.bodyColour);
        c.Box(x0 + 40, mid - 24, x0 + cell - 44, mid - 8, Mix(car.bodyColour, 0x202830, 0.5f));
        c.Box(x0 + 14, mid + 2, x0 + cell - 14, mid + 6, car.stripeColour);
        c.Disc(float(x0 + 34), float(mid + 18), 10, 0x181818);
        c.Disc(float(x0 + cell - 34), float(mid + 18), 10, 0x181818);
    }
    return c;
}

// Loads each configuration of the group, numbered from 1, as a world of its own, writes its
// preview file and adds the preview to out. The first failure ends the work, and previews already
// written stay on disk.
bool ReadGroupOutlines(const TrackGroupInfo& g, GroupOutlines& out, const std::string& smx) {
    for (int config = 1; config <= g.configCount; ++config) {
        World world;
        if (world.Open(g.name, nullptr, 0, 0, config, 0, 0) != 1) return false;
        // The step limit keeps a load that never reports its end from hanging the generator.
        for (int i = 0; i < 100000 && !world.LoadStep(); ++i) {
        }
        if (world.loadFailed) return false;
        const TrackPath* path = world.racePath;
        // A configuration without a usable race path, or one the world did not take up as asked,
        // is skipped without an error: it gets no preview file and is missing from the group
        // picture.
        if (world.currentConfig != config || !path || !(path->flags & 1) || path->nodes.size() < 2) continue;
        PathPreview p;
        // A negative finish node means none is set, so the preview starts at the first node.
        p.startNode = path->finishNode >= 0 ? path->finishNode : 0;
        for (const PathNode& n : path->nodes) {
            PathPreviewNode q;
            q.x = n.position.x;
            q.y = n.position.y;
            q.z = n.position.z;
            q.dirX = n.dir[0];
            q.dirY = n.dir[1];
            q.left = n.outerLeft;
            q.right = n.outerRight;
            p.nodes.push_back(q);
        }
        // The length is computed from the preview's nodes, so they must all be in place by now.
        p.length = PathPreviewLength(p.nodes);
        char file[64];
        std::snprintf(file, sizeof file, "/%s%d.pth", g.code, config);
        if (!WritePathPreview((smx + file).c_str(), p)) return false;
        // The move empties p, so it has to come after the file is written.
        out.previews.push_back(std::move(p));
    }
    return true;
}

struct HelpTopic {
    const char* name;
    const char* text;
};

// The topics the screens ask for. No name begins with another, since a topic also finds a longer name.
const HelpTopic HelpTexts[] = {
    {"agreement",
     "Korvane is demonstration software. You may use it for your own enjoyment and share it unchanged.\n"
     "It comes without any warranty. By pressing \"agree\" you accept these terms."},
    {"driving",
     "Hold the left mouse button to accelerate and the right mouse button to brake.\n"
     "Move the mouse left and right to steer.\n"
     "Press S for first gear; after that the gears change by themselves. S shifts up, X shifts down.\n"
     "Press Esc during a race for the menu: resume, restart or end the race."},
    {"master_help",
     "The master server could not be reached.\nCheck your network connection and that no firewall blocks the "
     "program, then try again."},
    {"skin_info",
     "Skins are the paint schemes of other drivers' cars.\nDownloaded skins are stored in data/skins and shown "
     "the next time the car is seen."},
    {"tex_filter", "Texture filtering smooths distant textures.\nHigher settings look better and cost speed."},
    {"mip_bias", "The mip bias moves the point where textures switch to their smaller versions.\nNegative values "
                 "are sharper, positive values are smoother."},
    {"comp_full", "Compressed textures use less video memory.\nTurn this off only on a card with plenty of memory."},
    {"shadow_gen", "Shadows of the cars and objects are generated for the track.\nSwitch them off for speed."},
    {"opt_skill", "The skill level of the AI drivers, from BEGINNER to PRO."},
    {"opt_wind", "Wind changes the cars' top speed and balance. AI drivers cannot yet drive in wind."},
    {"opt_laps", "The number of laps of the race, or the hours of a timed race."},
};

}  // namespace

const std::vector<std::string>& HelpTopics() {
    // Built once, on the first call, from the same table HelpFileText reads, so the list and the
    // file agree in content and order. The reference stays valid until the program ends.
    static const std::vector<std::string> topics = [] {
        std::vector<std::string> t;
        for (const HelpTopic& h : HelpTexts) t.push_back(h.name);
        return t;
    }();
    return topics;
}

// Each topic becomes a line such as \driving, then its text, then a blank line. A line of help
// text must not begin with a backslash, or it would look like a new topic.
std::string HelpFileText() {
    std::string text = "@ Korvane help texts: a topic starts with a backslash and its name.\n";
    for (const HelpTopic& h : HelpTexts) {
        text += "\\";
        text += h.name;
        text += "\n";
        text += h.text;
        text += "\n\n";
    }
    return text;
}

// Writes the pictures and help that need no world first, then changes into outDir to load the
// tracks. The working folder and gWorldDataFolder belong to the whole process, so nothing else
// should rely on them while this runs.
bool GenerateScreenContent(const std::string& outDir) {
    const std::string pic = outDir + "/data/pic", smx = outDir + "/data/smx", language = outDir + "/data/language";
    if (!platform::CreateFolder(pic) || !platform::CreateFolder(smx) || !platform::CreateFolder(language)) return false;
    static const char* const Backgrounds[8] = {"entry", "setup", "track", "garage", "replay", "credits", "training",
                                               "options"};
    for (int i = 0; i < 8; ++i)
        if (!WriteJpeg(pic + "/bkg_" + Backgrounds[i] + ".jpg", PaintBackground(i))) return false;
    if (!WriteJpeg(pic + "/x_CARS.jpg", PaintCarAtlas())) return false;
    const std::string help = HelpFileText();
    if (!platform::AtomicWriteFile(language + "/help.txt", help.data(), help.size())) return false;

    char here[4096];
    // The old folder is fetched before the change, as it is needed to return. From here on paths
    // must be relative to the output folder: a relative outDir would no longer lead to the same
    // place.
    if (!getcwd(here, sizeof here) || chdir(outDir.c_str()) != 0) return false;
    const char* previousFolder = gWorldDataFolder;
    gWorldDataFolder = "data";
    ResetWorldServices();
    InstallWorldPhysicsServices();
    bool ok = true;
    // A failure ends the loop through ok instead of returning, so that the data folder and working
    // folder below are still restored.
    for (int i = 0; i < TrackGroupCount && ok; ++i) {
        GroupOutlines outlines;
        ok = ReadGroupOutlines(TrackGroups[i], outlines, "data/smx");
        if (ok) ok = WriteJpeg(std::string("data/pic/x_") + TrackGroups[i].code + ".jpg", PaintGroupPicture(i, outlines));
        if (!ok) std::fprintf(stderr, "screen content: %s\n", TrackGroups[i].name);
    }
    gWorldDataFolder = previousFolder;
    // Not getting back counts as a failure too, since the caller's relative paths would then point
    // into the output folder.
    if (chdir(here) != 0) ok = false;
    return ok;
}
