#include "graphics/object_model.h"

#include <cstddef>
#include <cstring>
#include <strings.h>
#include <utility>

void ObjectModel::Init() {
    std::memset(name, 0, sizeof name);
    kind = 0;
    mirrorMode = 1;
    lodCount = 1;
    flags = 34;
    sectionCount = 0;
    std::memset(lodDistances, 0, sizeof lodDistances);
    std::memset(angles, 0, sizeof angles);
    std::memset(position, 0, sizeof position);
    groupRows = groupColumns = 0;
    renderObject = nullptr;
    std::memset(partNames, 0, sizeof partNames);
    Free();
}

void ObjectModel::Free() {
    groups.clear();
    groups.shrink_to_fit();
    groupRows = groupColumns = 0;
    points.clear();
    points.shrink_to_fit();
    triangles.clear();
    triangles.shrink_to_fit();
    for (ObjectModel& child : children) child.Free();
    children.clear();
    children.shrink_to_fit();
    textures.clear();
    textures.shrink_to_fit();
    surfaces.clear();
    surfaces.shrink_to_fit();
    mappings.clear();
    mappings.shrink_to_fit();
}

bool HasAlphaSuffix(const char* name, const char* suffix) {
    size_t length = strnlen(name, 64);
    size_t suffixLength = std::strlen(suffix);
    if (length <= 5 || length < suffixLength) return false;
    return strcasecmp(name + length - suffixLength, suffix) == 0;
}

int GetTextureAlphaKind(const char* name) {
    if (HasAlphaSuffix(name, "ATEST")) return 1;
    if (HasAlphaSuffix(name, "ALPHA") || HasAlphaSuffix(name, "ALP15") || HasAlphaSuffix(name, "ALP24"))
        return (name[0] == 's' || name[0] == 'S') && name[1] == '_' ? 3 : 2;
    return 0;
}

int SurfaceSortKey(const ObjectSurface& surface) {
    return surface.textureIndex * 2 + ((surface.flags & 1) ? 0 : 1);
}

namespace {

void MergeDuplicateTextures(ObjectModel& model) {
    for (size_t keep = 0; keep < model.textures.size(); ++keep) {
        size_t other = keep + 1;
        while (other < model.textures.size()) {
            const ObjectTexture& a = model.textures[keep];
            const ObjectTexture& b = model.textures[other];
            if (a.flags != b.flags || strcasecmp(a.name, b.name) != 0) {
                ++other;
                continue;
            }
            model.textures.erase(model.textures.begin() + static_cast<std::ptrdiff_t>(other));
            for (ObjectSurface& surface : model.surfaces) {
                if (surface.textureIndex == other) surface.textureIndex = static_cast<uint8_t>(keep);
                else if (surface.textureIndex > other) --surface.textureIndex;
            }
        }
    }
}

void SortTexturesByAlphaKind(ObjectModel& model) {
    for (size_t i = 1; i < model.textures.size(); ++i) {
        for (size_t j = i; j > 0; --j) {
            if (GetTextureAlphaKind(model.textures[j - 1].name) <= GetTextureAlphaKind(model.textures[j].name)) break;
            std::swap(model.textures[j - 1], model.textures[j]);
            for (ObjectSurface& surface : model.surfaces) {
                if (surface.textureIndex == j - 1) surface.textureIndex = static_cast<uint8_t>(j);
                else if (surface.textureIndex == j) surface.textureIndex = static_cast<uint8_t>(j - 1);
            }
        }
    }
}

void SwapSurfaceIndex(int32_t& index, int32_t a, int32_t b) {
    if (index == a) index = b;
    else if (index == b) index = a;
}

void SortSurfaces(ObjectModel& model) {
    for (size_t i = 1; i < model.surfaces.size(); ++i) {
        for (size_t j = i; j > 0; --j) {
            if (SurfaceSortKey(model.surfaces[j - 1]) <= SurfaceSortKey(model.surfaces[j])) break;
            std::swap(model.surfaces[j - 1], model.surfaces[j]);
            int32_t a = static_cast<int32_t>(j - 1), b = static_cast<int32_t>(j);
            for (TextureMapping& mapping : model.mappings) {
                SwapSurfaceIndex(mapping.firstSurface, a, b);
                SwapSurfaceIndex(mapping.secondSurface, a, b);
            }
        }
    }
}

}  // namespace

void TidyObjectModel(ObjectModel& model) {
    MergeDuplicateTextures(model);
    SortTexturesByAlphaKind(model);
    SortSurfaces(model);
}
