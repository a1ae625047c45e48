/*
 * Reads and writes the table of surface materials in two record layouts, then derives the colours
 * and flags used at run time. The table's header picks one layout for all its records, and each
 * record carries the counts that size its palette, column ends and index grid. Flag bits 0x01 and
 * 0x08 are kept in the file, while 0x02 and 0x04 are worked out here after loading.
 * InitMaterialColours has to run before MarkUsedMaterials, whose bit it can clear, and before
 * PrepareMaterial, which multiplies by its averages.
 */
#include "world/track_material.h"

#include <cstring>
#include <strings.h>

#include "core/binary_stream.h"
#include "world/placed_body.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// Fixed part of a record with its arrays empty: two 16-byte names and a colour, two ints, four
// kept bytes, the two counts, then four closing ints, 72 bytes in all.
constexpr size_t MinFormat0Bytes = 36 + 8 + 4 + 4 + 4 + 16;
// 56 bytes; the extra ints and floats are left out because only records with recordFormat 1 have
// them.
constexpr size_t MinFormat1Bytes = 4 + 36 + 12 + 4;

uint8_t Channel(uint32_t colour, int c) { return static_cast<uint8_t>(colour >> (8 * c)); }

// Palette, column ends and grid: each count must fit in what is left of the file.
bool ReadMaterialArrays(TrackMaterial& m, BinaryStream& s) {
    if (!s.CheckCount(m.paletteCount, 255, 4)) return false;
    m.palette.resize(m.paletteCount);
    for (uint32_t& p : m.palette) p = s.ReadUInt();
    if (!s.CheckCount(m.columns, 255, 4)) return false;
    m.columnEnds.resize(m.columns);
    for (int32_t& c : m.columnEnds) c = s.ReadInt();
    // Both factors are bytes, so the product is at most 65025 and cannot overflow.
    uint32_t cells = uint32_t(m.rows) * m.columns;
    if (!s.CheckCount(cells, 255 * 255, 4)) return false;
    m.indexGrid.resize(cells);
    for (int32_t& i : m.indexGrid) i = s.ReadInt();
    return s.Ok();
}

bool CheckSurfaceKind(TrackMaterial& m, BinaryStream& s) {
    if (m.surfaceKind >= SurfaceKindCount) s.Fail();
    return s.Ok();
}

}  // namespace

void SubstituteAdTexture(char*) {}

bool ReadMaterialFormat1(TrackMaterial& m, BinaryStream& s, int version) {
    (void)version;
    if (s.Remaining() < MinFormat1Bytes) {
        s.Fail();
        return false;
    }
    // Masking drops the two run-time bits, so they start clear whatever the file holds.
    m.flags = s.ReadUShort() & 0x09;
    m.recordFormat = s.ReadByte();
    s.ReadByte();
    s.ReadFixedString(m.name, 16);
    s.ReadFixedString(m.textureName, 16);
    s.ReadBytes(m.colour, 4);
    s.ReadBytes(m.kept, 4);
    m.rows = s.ReadByte();
    m.byteA = s.ReadByte();
    m.paletteCount = s.ReadByte();
    m.columns = s.ReadByte();
    m.surfaceKind = s.ReadByte();
    m.byteB = s.ReadByte();
    s.ReadBytes(m.spare, 2);
    m.keptInt = s.ReadInt();
    // The extras sit between the fixed part and the arrays, so a wrong recordFormat would shift
    // everything read after it.
    if (m.recordFormat == 1) {
        m.extraInts[0] = s.ReadInt();
        m.extraInts[1] = s.ReadInt();
        for (float& f : m.extraFloats) f = s.ReadFloat();
    } else {
        m.extraFloats[1] = m.extraFloats[2] = 2.0f;
    }
    if (!CheckSurfaceKind(m, s)) return false;
    return ReadMaterialArrays(m, s);
}

// Here each count stands directly before its array and four ints follow the grid, which is why
// ReadMaterialArrays cannot be shared.
bool ReadMaterialFormat0(TrackMaterial& m, BinaryStream& s, int version) {
    if (s.Remaining() < MinFormat0Bytes) {
        s.Fail();
        return false;
    }
    s.ReadFixedString(m.name, 16);
    s.ReadFixedString(m.textureName, 16);
    s.ReadBytes(m.colour, 4);
    // Rows and the other byte fields are ints in this format; the record keeps bytes, so larger values are
    // refused instead of silently cut.
    int32_t rows = s.ReadInt();
    int32_t byteA = s.ReadInt();
    s.ReadBytes(m.kept, 4);
    int32_t palette = s.ReadInt();
    // Fail does not leave the function; the Ok test below does, before the narrowed counts size
    // anything.
    if (rows < 0 || rows > 255 || byteA < 0 || byteA > 255 || palette < 0 || palette > 255) s.Fail();
    m.rows = static_cast<uint8_t>(rows);
    m.byteA = static_cast<uint8_t>(byteA);
    m.paletteCount = static_cast<uint8_t>(palette);
    if (!s.Ok() || !s.CheckCount(m.paletteCount, 255, 4)) return false;
    m.palette.resize(m.paletteCount);
    for (uint32_t& p : m.palette) p = s.ReadUInt();
    int32_t columns = s.ReadInt();
    if (columns < 0 || columns > 255) s.Fail();
    m.columns = static_cast<uint8_t>(columns);
    if (!s.CheckCount(m.columns, 255, 4)) return false;
    m.columnEnds.resize(m.columns);
    for (int32_t& c : m.columnEnds) c = s.ReadInt();
    uint32_t cells = uint32_t(m.rows) * m.columns;
    if (!s.CheckCount(cells, 255 * 255, 4)) return false;
    m.indexGrid.resize(cells);
    for (int32_t& i : m.indexGrid) i = s.ReadInt();
    int32_t mode = s.ReadInt();
    int32_t byteB = s.ReadInt();
    int32_t flags = s.ReadInt();
    m.keptInt = s.ReadInt();
    if (mode < 0 || mode >= SurfaceKindCount || byteB < 0 || byteB > 255) s.Fail();
    m.surfaceKind = static_cast<uint8_t>(mode);
    m.byteB = static_cast<uint8_t>(byteB);
    m.flags = static_cast<uint16_t>(flags & 0x09);
    m.extraFloats[1] = m.extraFloats[2] = 2.0f;
    // Applies after the range check and overrides the stored kind. The "fence" prefix matches in
    // any case, the other name only exactly.
    if (version <= 251) {
        if (strncasecmp(m.name, "fence", 5) == 0 || std::strcmp(m.name, "BIN_L_A") == 0) m.surfaceKind = 9;
        SubstituteAdTexture(m.textureName);
    }
    return s.Ok();
}

bool ReadMaterialTable(BinaryStream& s, int version, std::vector<TrackMaterial>& out) {
    out.clear();
    uint16_t count = s.ReadUShort();
    uint8_t format = s.ReadByte();
    s.ReadByte();
    if (format > 1) s.Fail();
    // Tested against the smallest possible record before the resize, so a short file claiming
    // 65535 entries is refused without allocating them.
    if (!s.CheckCount(count, 65535, format == 0 ? MinFormat0Bytes : MinFormat1Bytes)) return false;
    out.resize(count);
    for (TrackMaterial& m : out) {
        bool ok = format == 0 ? ReadMaterialFormat0(m, s, version) : ReadMaterialFormat1(m, s, version);
        // Stops at the first bad record and leaves the table partly filled, so a caller must not
        // use it after false.
        if (!ok) return false;
    }
    return s.Ok();
}

namespace {

// The order must stay that of ReadMaterialArrays.
void WriteArrays(BinaryStream& s, const TrackMaterial& m) {
    for (uint32_t p : m.palette) s.WriteUInt(p);
    for (int32_t c : m.columnEnds) s.WriteInt(c);
    for (int32_t i : m.indexGrid) s.WriteInt(i);
}

}  // namespace

// Palette and column counts are taken from the vectors, but rows from its field, so the grid must
// hold exactly rows times columns entries or a reader loses its place. Format 0 has no room for
// recordFormat, the spare bytes or the extras, and drops them.
void WriteMaterialTable(BinaryStream& s, const std::vector<TrackMaterial>& table, int format) {
    s.WriteShort(static_cast<int>(table.size()));
    s.WriteByte(static_cast<uint8_t>(format));
    s.WriteByte(0);
    for (const TrackMaterial& m : table) {
        if (format == 0) {
            s.WriteFixedString(m.name, 16);
            s.WriteFixedString(m.textureName, 16);
            s.WriteBytes(m.colour, 4);
            s.WriteInt(m.rows);
            s.WriteInt(m.byteA);
            s.WriteBytes(m.kept, 4);
            s.WriteInt(static_cast<int32_t>(m.palette.size()));
            for (uint32_t p : m.palette) s.WriteUInt(p);
            s.WriteInt(static_cast<int32_t>(m.columnEnds.size()));
            for (int32_t c : m.columnEnds) s.WriteInt(c);
            for (int32_t i : m.indexGrid) s.WriteInt(i);
            s.WriteInt(m.surfaceKind);
            s.WriteInt(m.byteB);
            s.WriteInt(m.flags & 0x09);
            s.WriteInt(m.keptInt);
            continue;
        }
        s.WriteShort(m.flags & 0x09);
        s.WriteByte(m.recordFormat);
        s.WriteByte(0);
        s.WriteFixedString(m.name, 16);
        s.WriteFixedString(m.textureName, 16);
        s.WriteBytes(m.colour, 4);
        s.WriteBytes(m.kept, 4);
        const uint8_t bytes[8] = {m.rows, m.byteA, static_cast<uint8_t>(m.palette.size()),
                                  static_cast<uint8_t>(m.columnEnds.size()), m.surfaceKind, m.byteB,
                                  m.spare[0], m.spare[1]};
        s.WriteBytes(bytes, 8);
        s.WriteInt(m.keptInt);
        if (m.recordFormat == 1) {
            s.WriteInt(m.extraInts[0]);
            s.WriteInt(m.extraInts[1]);
            for (float f : m.extraFloats) s.WriteFloat(f);
        }
        WriteArrays(s, m);
    }
}

// Averages the palette colours over the grid, weighted by column width. Column ends are running
// totals with 65536 as a full row: with one row, ends 32768 and 65536 and reds 200 and 100, the
// sum is 100 + 50 and the average red 150.
void InitMaterialColours(std::vector<TrackMaterial>& table, bool oldWorld) {
    for (TrackMaterial& m : table) {
        int64_t sum[3] = {0, 0, 0};
        bool contributed = false;
        int paletteSize = static_cast<int>(m.palette.size());
        int columns = static_cast<int>(m.columnEnds.size());
        for (int r = 0; r < m.rows; ++r) {
            for (int k = 0; k < columns; ++k) {
                size_t cell = size_t(r) * columns + k;
                // A grid shorter than rows times columns ends the sum early instead of being read
                // past its end.
                if (cell >= m.indexGrid.size()) break;
                int64_t w = int64_t(m.columnEnds[k]) - (k > 0 ? m.columnEnds[k - 1] : 0);
                uint32_t entry = static_cast<uint32_t>(m.indexGrid[cell]);
                // An old world packs four palette indices into each entry, one per byte; otherwise
                // the whole entry is one index.
                int indices = oldWorld ? 4 : 1;
                for (int i = 0; i < indices; ++i) {
                    int index = oldWorld ? int((entry >> (8 * i)) & 0xFF) : int(entry);
                    // 255 means none; any other index outside the palette is treated the same way.
                    if (index == 255 || index < 0 || index >= paletteSize) continue;
                    for (int c = 0; c < 3; ++c) sum[c] += w * Channel(m.palette[index], c) / 65536;
                    contributed = true;
                }
            }
        }
        // No rows gives black rather than a division by zero.
        int64_t divisor = int64_t(m.rows) * (oldWorld ? 2 : 1);
        for (int c = 0; c < 3; ++c) {
            int64_t v = divisor > 0 ? sum[c] / divisor : 0;
            m.average[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        // Set by any palette entry whose fourth byte is odd, even one no cell uses.
        m.average[3] = 0;
        for (uint32_t p : m.palette)
            if (Channel(p, 3) & 1) m.average[3] = 1;
        // The else branch also clears 0x04, so used marks made earlier would be lost.
        if (contributed)
            m.flags |= 0x02;
        else
            m.flags &= 0x09;
    }
}

// The endings are compared without regard to case, so "roadAlpha" gives 1.
uint8_t MaterialTextureFlags(const char* name) {
    if (strcasecmp(name, "s_sky") == 0 || strcasecmp(name, "s_env") == 0) return 4;
    size_t len = strnlen(name, 16);
    // A name that is only the ending, such as "ALPHA", does not count; something must stand before
    // it.
    if (len <= 5) return 0;
    const char* tail = name + len - 5;
    if (strcasecmp(tail, "ALPHA") == 0 || strcasecmp(tail, "ALP15") == 0 || strcasecmp(tail, "ALP24") == 0)
        return 1;
    if (strcasecmp(tail, "ATEST") == 0) return 2;
    return 0;
}

// Dividing by 256 keeps the product in a byte but slightly dark: 255 times 255 gives 254. Of the
// fourth byte only the lowest bit is replaced.
void UpdateLitColour(TrackMaterial& m) {
    for (int c = 0; c < 3; ++c) m.litColour[c] = static_cast<uint8_t>(m.colour[c] * m.average[c] / 256);
    m.litColour[3] = static_cast<uint8_t>((m.litColour[3] & ~1) | (m.average[3] & 1));
}

void MarkUsedMaterials(World& world) {
    std::vector<TrackMaterial>& table = world.materials;
    // Cleared for the whole table first, so a repeated call drops materials no longer in use.
    for (TrackMaterial& m : table) m.flags = static_cast<uint16_t>(m.flags & ~4u);
    auto mark = [&](int index) {
        // Indices outside the table are ignored, so objects may carry one that names no material.
        if (index >= 0 && index < static_cast<int>(table.size())) table[index].flags |= 4;
    };
    for (auto& o : world.objects) {
        // The casts are unchecked and rely on GetKind matching the object's real class.
        switch (o->GetKind()) {
            case KindCrossSection: mark(static_cast<CrossSection&>(*o).materialIndex); break;
            case KindClothFlag: mark(static_cast<ClothFlag&>(*o).materialIndex); break;
            case KindSweptSurface:
                for (const Strip& strip : static_cast<SweptSurface&>(*o).strips) mark(strip.material);
                break;
            default: break;
        }
    }
    for (ObjectType& type : world.types) {
        HullProfile hull;
        // Without the hull service, materials used only by such models stay unmarked.
        if (type.modelKind != 1 || !type.model || !gWorldServices.hullProfile) continue;
        if (!gWorldServices.hullProfile(type.model, hull)) continue;
        for (int16_t material : hull.materials) mark(material);
    }
}

void PrepareMaterial(World& world, TrackMaterial& m) {
    m.textureFlags = 0;
    // With graphics off the texture flags stay 0 and the lit colour keeps its old value.
    if (!gWorldServices.graphicsOn) return;
    // Set before the texture service runs, so it can read them from the material.
    m.textureFlags = MaterialTextureFlags(m.textureName);
    if (gWorldServices.prepareMaterialTexture) gWorldServices.prepareMaterialTexture(world, m);
    UpdateLitColour(m);
}
