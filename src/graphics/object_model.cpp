// Object models: initialisation, texture alpha kinds and the tidying that orders textures and surfaces.
#include "graphics/object_model.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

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

// Each step below settles every index once through a table, so a model at the count limits tidies in time
// proportional to its size rather than to the product of its counts.

// The first of equal textures stays; the surfaces of the others follow it.
void MergeDuplicateTextures(ObjectModel& model) {
    size_t count = model.textures.size();
    std::vector<uint8_t> newIndex(count, 0);
    std::vector<ObjectTexture> kept;
    kept.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const ObjectTexture& t = model.textures[i];
        size_t same = 0;
        while (same < kept.size() && (kept[same].flags != t.flags || strcasecmp(kept[same].name, t.name) != 0))
            ++same;
        if (same == kept.size()) kept.push_back(t);
        newIndex[i] = static_cast<uint8_t>(same);
    }
    if (kept.size() == count) return;
    model.textures = std::move(kept);
    for (ObjectSurface& surface : model.surfaces)
        if (surface.textureIndex < count) surface.textureIndex = newIndex[surface.textureIndex];
}

// Stable: equal keys keep their order.
template <typename Item, typename Key>
std::vector<size_t> StableOrder(const std::vector<Item>& items, Key key) {
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The index breaks ties, which keeps the sort stable without a temporary buffer.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        auto ka = key(items[a]), kb = key(items[b]);
        return ka < kb || (ka == kb && a < b);
    });
    return order;
}

// Puts the items in the order and returns where each old index went.
template <typename Item>
std::vector<size_t> Reorder(std::vector<Item>& items, const std::vector<size_t>& order) {
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    std::vector<size_t> newIndex(items.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(items[order[i]]);
        newIndex[order[i]] = i;
    }
    items = std::move(sorted);
    return newIndex;
}

void SortTexturesByAlphaKind(ObjectModel& model) {
    std::vector<size_t> order =
        StableOrder(model.textures, [](const ObjectTexture& t) { return GetTextureAlphaKind(t.name); });
    std::vector<size_t> newIndex = Reorder(model.textures, order);
    for (ObjectSurface& surface : model.surfaces)
        if (surface.textureIndex < newIndex.size())
            surface.textureIndex = static_cast<uint8_t>(newIndex[surface.textureIndex]);
}

void SortSurfaces(ObjectModel& model) {
    std::vector<size_t> order = StableOrder(model.surfaces, SurfaceSortKey);
    std::vector<size_t> newIndex = Reorder(model.surfaces, order);
    int32_t count = static_cast<int32_t>(newIndex.size());
    auto follow = [&](int32_t& index) {
        if (index >= 0 && index < count) index = static_cast<int32_t>(newIndex[index]);
    };
    for (TextureMapping& mapping : model.mappings) {
        follow(mapping.firstSurface);
        follow(mapping.secondSurface);
    }
}

}  // namespace

void TidyObjectModel(ObjectModel& model) {
    MergeDuplicateTextures(model);
    SortTexturesByAlphaKind(model);
    SortSurfaces(model);
}
