// Older world data: the merge of a world's own object types into the built-in kinds, and the per-group
// corrections. Our track groups carry no rename or correction lists, so only the generic merge acts.
#include <strings.h>

#include "world/world.h"

// Fills the gap with the last type instead of shifting the rest, so just the objects using the
// last index need renumbering. Removing 4 from 10 types moves type 9 to 4, and objects holding 9
// now hold 4. Objects that still hold the removed index are not reset, so redirect them first.
void World::RemoveObjectType(int index) {
    int last = static_cast<int>(types.size()) - 1;
    if (index < 0 || index > last) return;
    FreeObjectType(types[index]);
    if (index != last) {
        types[index] = types[last];
        for (auto& o : objects) {
            if (o->GetKind() == KindPlaced) {
                auto& p = static_cast<PlacedObject&>(*o);
                if (p.typeIndex == last) p.typeIndex = static_cast<int16_t>(index);
            } else if (o->GetKind() == KindWindTurbine) {
                auto& t = static_cast<WindTurbine&>(*o);
                if (t.typeIndex == last) t.typeIndex = index;
            }
        }
    }
    types.pop_back();
}

// File indices start at 0 but the built-in kinds fill the front of the table, so each index except
// -1 is shifted past them. A second run on the same objects would shift them again.
void World::ConvertObjectTypes() {
    for (auto& o : objects) {
        if (o->GetKind() == KindPlaced) {
            auto& p = static_cast<PlacedObject&>(*o);
            if (p.typeIndex != -1) p.typeIndex = static_cast<int16_t>(p.typeIndex + BuiltInKindCount);
        } else if (o->GetKind() == KindWindTurbine) {
            auto& t = static_cast<WindTurbine&>(*o);
            if (t.typeIndex != -1) t.typeIndex += BuiltInKindCount;
        }
    }
    for (int i = BuiltInKindCount; i < static_cast<int>(types.size());) {
        ObjectType& type = types[i];
        if (!type.builtIn) {
            ++i;
            continue;
        }
        const char* name = GetObjectTypeName(type);
        int replacement = -1;
        // Names beginning with "tyre", in either case, skip the search and so remain separate
        // types with builtIn cleared.
        if (name && strncasecmp(name, "tyre", 4) != 0) {
            for (int k = 0; k < BuiltInKindCount && replacement < 0; ++k) {
                const char* kindName = GetObjectTypeName(types[k]);
                if (kindName && strcasecmp(kindName, name) == 0) replacement = k;
            }
        }
        if (replacement < 0) {
            type.builtIn = 0;
            ++i;
            continue;
        }
        // Objects move to the built-in kind before the type goes, since RemoveObjectType gives
        // index i to another type.
        for (auto& o : objects) {
            if (o->GetKind() == KindPlaced) {
                auto& p = static_cast<PlacedObject&>(*o);
                if (p.typeIndex == i) p.typeIndex = static_cast<int16_t>(replacement);
            } else if (o->GetKind() == KindWindTurbine) {
                auto& t = static_cast<WindTurbine&>(*o);
                if (t.typeIndex == i) t.typeIndex = replacement;
            }
        }
        RemoveObjectType(i);  // the last type moves into i, which is looked at again
    }
}

void World::ApplyGroupFixUps() {}
