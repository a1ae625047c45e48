/*
 * Builds a small road world in memory for tests. PrepareWorld comes first, as it sets the global
 * world pointer and the materials; sections and surfaces are then appended to the object list and
 * known by their index. A surface takes its section pointers from those indices, so both sections
 * must already be in the list. PlaceAll runs once everything has been added.
 */
#include "road_fixture.h"

#include <cstring>

namespace roadtest {

void PrepareWorld(World& world) {
    gWorldPtr = &world;
    world.configCount = 1;
    world.currentConfig = 1;
    world.variantFlags = 0;
    const char* names[3] = {"road", "verge", "wall"};
    const int kinds[3] = {0, 2, 9};
    // The order of the names must match RoadMaterial, VergeMaterial and WallMaterial, which are
    // used as indices into this list.
    world.materials.clear();
    for (int i = 0; i < 3; ++i) {
        TrackMaterial m;
        std::strncpy(m.name, names[i], 15);
        m.surfaceKind = static_cast<uint8_t>(kinds[i]);
        m.flags = 2;  // the surface class: opaque with a colour grid
        world.materials.push_back(m);
    }
}

int AddSection(World& world, double x, double y, double heading, double bank, double height) {
    auto s = std::make_unique<CrossSection>(Fx(x), Fx(y));
    s->heading = static_cast<float>(heading);
    s->materialIndex = RoadMaterial;
    const double offsets[4] = {-HalfRoad - 1, -HalfRoad, HalfRoad, HalfRoad + 1};
    for (int k = 0; k < 4; ++k) {
        SectionPoint p;
        p.offset = Fx(offsets[k]);
        // The clamp stops the banking at the road edge, so each outer point sits exactly 1 m above
        // its edge. Without banking the heights are 1, 0, 0, 1.
        double edge = std::clamp(offsets[k], -HalfRoad, HalfRoad);
        p.height = Fx(height + edge * std::tan(bank) + (k == 0 || k == 3 ? 1.0 : 0.0));
        s->points.push_back(p);
    }
    world.objects.push_back(std::move(s));
    return static_cast<int>(world.objects.size()) - 1;
}

int AddSurface(World& world, int a, int b, uint8_t marker, float segmentLength, bool forwardEnd) {
    auto w = std::make_unique<SweptSurface>();
    w->surfaceFlags = 1;
    w->startSection = static_cast<int16_t>(a);
    w->endSection = static_cast<int16_t>(b);
    w->startDirection = 1;
    w->endDirection = forwardEnd ? 1 : 0;
    w->marker = marker;
    w->markerMask = marker ? 0x00020002u : AllConfigBits;
    for (int k = 0; k < 4; ++k) {
        SubPart p;
        p.startIndex = static_cast<uint8_t>(k);
        // A section joined backwards has its points mirrored, so start point 0 meets end point 3.
        p.endIndex = static_cast<uint8_t>(forwardEnd ? k : 3 - k);
        w->subParts.push_back(p);
    }
    const int materials[3] = {VergeMaterial, RoadMaterial, VergeMaterial};
    for (int k = 0; k < 3; ++k) {
        Strip t;
        t.material = static_cast<uint16_t>(materials[k]);
        t.stripFlags = 1;
        t.subPartA = static_cast<uint8_t>(k);
        t.subPartB = static_cast<uint8_t>(k + 1);
        w->strips.push_back(t);
    }
    w->segmentLength = segmentLength;
    w->textureScale = 1.0f;
    w->startSectionPtr = static_cast<CrossSection*>(world.objects[a].get());
    w->endSectionPtr = static_cast<CrossSection*>(world.objects[b].get());
    // Read before the push, so it equals the slot the surface is about to take.
    w->objectIndex = static_cast<int16_t>(world.objects.size());
    world.objects.push_back(std::move(w));
    return static_cast<int>(world.objects.size()) - 1;
}

void PlaceAll(World& world) {
    for (int pass = 0; pass < 2; ++pass)
        for (auto& o : world.objects)
            if (o->HasLod() == (pass == 1)) o->Place();
}

SweptSurface& Surface(World& world, int index) { return static_cast<SweptSurface&>(*world.objects[index]); }

void AddRing(World& world, double r, int pieces, const std::vector<uint8_t>& markers) {
    // The world may already hold objects, so section indices count from here.
    int first = static_cast<int>(world.objects.size());
    for (int i = 0; i < pieces; ++i) {
        double h = 2 * M_PI * i / pieces;
        AddSection(world, r * std::cos(h), r * std::sin(h), h);
    }
    // All sections exist by now, and the modulo joins the last piece to the first section. Pieces
    // beyond the markers list get marker 0.
    for (int i = 0; i < pieces; ++i)
        AddSurface(world, first + i, first + (i + 1) % pieces, i < static_cast<int>(markers.size()) ? markers[i] : 0);
}

}  // namespace roadtest
