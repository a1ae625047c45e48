// Meshes, mesh parts, their pass set-ups and the mesh cache.
#include "graphics/mesh.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "graphics/light_projectors.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_shaders.h"

// Stores triangle geometry in parts, one Material to a part, and draws chosen instances of it,
// with the shadows of light projectors multiplied in. A mesh is built in a fixed order:
// CreateParts, SetPartMaterial, then AddInstance, the vertices and triangles, and CloseInstances
// for each object, and at last BuildInstanceBounds, which uploads the buffers and drops the
// arrays. For drawing, SetInstanceLights marks instances as lit or unlit, and a draw call uses up
// those marks. Drawing depends on the current world, view and projection matrices and on queued
// device states. A cache finds meshes by name, ignoring case.
bool gTwoProjectorPasses = true;
// Lets DrawLit keep its shadow passes to the pixels that projectors reach; when off, they cover
// the whole instance.
bool gProjectorScissor = true;
// Called at the end of FreeAllMeshes, when the cache is already empty; null when nobody listens.
void (*gMeshesFreed)() = nullptr;

namespace {

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
std::map<std::string, Mesh*, NoCase>& Cache() {
    // Never destroyed: when the display goes away the windowing library ends the program through exit(), and the
    // race's cars, freed by the exit handlers after a static map would be, still release their meshes here.
    static auto* cache = new std::map<std::string, Mesh*, NoCase>;
    return *cache;
}

// Answers bit questions about a byte by lookup. For 12 (binary 1100) the lowest set bit is 2, the
// first clear bit above it 4, and the ones from bit zero 0; for 7 they are 0, 3 and 3. For 0 the
// lowest is 0, the same as for 1, so callers must test for zero first.
struct ByteTables {
    uint8_t lowest[256], clearAbove[256], ones[256];
    ByteTables() {
        for (int v = 0; v < 256; ++v) {
            int low = 0;
            while (low < 8 && !((v >> low) & 1)) ++low;
            lowest[v] = uint8_t(v ? low : 0);
            int clear = low;
            while (clear < 8 && ((v >> clear) & 1)) ++clear;
            clearAbove[v] = uint8_t(v ? clear : 8);
            int n = 0;
            while (n < 8 && ((v >> n) & 1)) ++n;
            ones[v] = uint8_t(n);
        }
    }
};
const ByteTables& Tables() {
    static const ByteTables t;
    return t;
}

// Bytes beyond the set read as 0, so a scan may run past its end and find nothing there.
uint8_t ByteAt(const std::vector<uint32_t>& set, int byteIndex) {
    const size_t word = size_t(byteIndex) / 4;
    return word < set.size() ? uint8_t(set[word] >> ((byteIndex % 4) * 8)) : 0;
}

bool Bit(const std::vector<uint32_t>& set, int i) {
    return i >= 0 && size_t(i) / 32 < set.size() && ((set[size_t(i) / 32] >> (i % 32)) & 1);
}

// Unlike Bit, this does not check the index: i must lie within the set.
void SetBit(std::vector<uint32_t>& set, int i) { set[size_t(i) / 32] |= 1u << (i % 32); }

bool FogInUse() { return gFog.enabled && gFog.mode != 0; }

// With border addressing, everything outside a tile reads as white and a multiplying pass leaves
// it unchanged. The scissor rectangles rest on that.
bool BorderAddressing() {
    return (gDeviceState.caps.textureAddressCaps & gfx::TexAddressCapsBorder) != 0;
}

}  // namespace

int LowestSetBit(uint8_t v) { return Tables().lowest[v]; }
int FirstClearAboveLowest(uint8_t v) { return Tables().clearAbove[v]; }
int OnesFromBitZero(uint8_t v) { return Tables().ones[v]; }

// Turns a marked set into as few draws as it can by running on over empty instances. With 0, 1 and
// 3 marked and 2 empty, the result is the single run 0 to 3; an unmarked instance that has
// triangles ends a run.
void FindInstanceRuns(const std::vector<uint32_t>& marked, const std::vector<uint32_t>& empty, int from, int to,
                      std::vector<std::pair<int, int>>& runs) {
    const ByteTables& t = Tables();
    int i = std::max(from, 0);
    while (i <= to) {
        // The next start: a marked instance that is not empty, found a byte at a time.
        const int byteIndex = i / 8;
        // The last mask drops the bits below i, so instances of a finished run are not found
        // again.
        const uint8_t starts = uint8_t(ByteAt(marked, byteIndex) & ~ByteAt(empty, byteIndex) & (0xFFu << (i % 8)));
        if (!starts) {
            i = (byteIndex + 1) * 8;
            continue;
        }
        const int first = byteIndex * 8 + t.lowest[starts];
        if (first > to) break;
        // The run continues over marked or empty instances, across byte boundaries.
        int end = first;
        for (;;) {
            const int b = end / 8, offset = end % 8;
            // Shifted so that the run's next instance is bit 0; the count of ones from there is
            // how far it goes on in this byte. Reaching bit 8 means the byte was used up, and the
            // loop looks at the next one.
            const uint8_t bridge = uint8_t((ByteAt(marked, b) | ByteAt(empty, b)) >> offset);
            const int n = t.ones[bridge];
            end += n;
            if (offset + n < 8 || end > to) break;  // stopped inside this byte, or past the set
        }
        // The run may have gone past the end of the range, so it is cut back to it.
        int last = std::min(end - 1, to);
        // Empty instances at the end of a run add nothing; they stay out of the range.
        while (last > first && !Bit(marked, last)) --last;
        runs.emplace_back(first, last);
        i = end;
    }
}

// ---- parts

// Room for at least this much. Callers add object after object, each asking for what it adds: growing to exactly
// that each time copied the whole part again per object (a world's mesh batch of thousands of objects took most of
// a track load), so a part that must grow at least doubles.
void MeshPart::Reserve(int triangles, int verticesWanted) {
    if (triangles == 0 || verticesWanted == 0) return;
    const auto grow = [](auto& v, size_t wanted) {
        if (wanted > v.capacity()) v.reserve(std::max(wanted, 2 * v.capacity()));
    };
    grow(indices, size_t(triangles) * 3);
    grow(vertices, size_t(verticesWanted));
}

int MeshPart::AddVertex(const MeshVertex& v) {
    vertices.push_back(v);
    return int(vertices.size()) - 1;
}

// The corners are indices into the whole part, as AddVertex returns them, not counted from the
// instance's first vertex.
void MeshPart::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

// Copies the part's arrays into device buffers and then empties them, so whatever needs the
// triangles must read them first. When a buffer can't be created or locked its pointer stays null,
// the rest is still set up, and the result is false.
bool MeshPart::Upload() {
    FreeBuffers();
    // Each instance's box, from the vertices its triangles use, while they are still here.
    boxes.assign(size_t(instanceCount) * 6, 0.0f);
    // rangeList has four numbers for an instance: first index, first vertex, end index, end
    // vertex. A box is three low and three high coordinates; an instance without triangles keeps
    // zeros.
    for (int i = 0; i < instanceCount && size_t(i) * 4 + 3 < rangeList.size(); ++i) {
        const size_t first = size_t(std::max(rangeList[size_t(i) * 4], 0));
        const size_t end = std::min(size_t(std::max(rangeList[size_t(i) * 4 + 2], 0)), indices.size());
        float* box = &boxes[size_t(i) * 6];
        bool any = false;
        for (size_t k = first; k < end; ++k) {
            if (indices[k] >= vertices.size()) continue;
            const MeshVertex& v = vertices[indices[k]];
            const float c[3] = {v.x, v.y, v.z};
            for (int j = 0; j < 3; ++j) {
                // The first vertex sets the box outright, since the zeros in it would otherwise
                // pull it towards the origin.
                box[j] = any ? std::min(box[j], c[j]) : c[j];
                box[3 + j] = any ? std::max(box[3 + j], c[j]) : c[j];
            }
            any = true;
        }
    }
    bool ok = true;
    // Up to 65,535 vertices the indices fit in 16 bits; larger parts need 32.
    const bool wide = vertices.size() > 65535;
    indexCount = int(indices.size());
    if (indexCount > 0) {
        IndexBuffer* ib = nullptr;
        uint8_t* p = nullptr;
        if (IndexBuffer::Create(wide ? 1 : 0, gfx::UsageWriteOnly, uint32_t(indexCount), ib) == 0 &&
            ib->Lock(0, p, 0, uint32_t(indexCount)) == 0) {
            if (wide) {
                std::memcpy(p, indices.data(), indices.size() * 4);
            } else {
                auto* q = reinterpret_cast<uint16_t*>(p);
                for (size_t i = 0; i < indices.size(); ++i) q[i] = uint16_t(indices[i]);
            }
            ib->Unlock();
            indexBuffer = ib;
        } else {
            delete ib;
            ok = false;
        }
    }
    indices.clear();
    indices.shrink_to_fit();
    vertexCount = int(vertices.size());
    if (vertexFormat != MaterialFormatIndex && vertexCount > 0) {
        // The Material decides the layout again here, so that the buffer matches the shader input
        // its switches ask for; the stored format counts when there is no Material.
        const int format = material ? MaterialVertexFormat(material->preLit, material->projected && !material->reflective)
                                    : vertexFormat;
        VertexBuffer* vb = nullptr;
        uint8_t* p = nullptr;
        if (VertexBuffer::Create(format, gfx::UsageWriteOnly, GetVertexFVF(format), uint32_t(vertexCount), vb) == 0 &&
            vb->Lock(0, p, 0, uint32_t(vertexCount)) == 0) {
            const uint32_t fvf = GetVertexFVF(format);
            for (const MeshVertex& v : vertices) {
                auto put = [&p](const void* src, size_t n) {
                    std::memcpy(p, src, n);
                    p += n;
                };
                // The fields go in the order in which Direct3D's flexible vertex formats lay them
                // out: position, normal, diffuse, specular, texture coordinates. The pointer moves
                // on just for fields the format has, so an extra or missing one would shift all
                // vertices after it.
                put(&v.x, 12);
                if (fvf & gfx::FvfNormal) put(&v.nx, 12);
                if (fvf & gfx::FvfDiffuse) put(&v.colour, 4);
                if (fvf & gfx::FvfSpecular) put(&v.colour2, 4);
                if ((fvf & 0xF00) != 0) put(&v.u, 8);
            }
            vb->Unlock();
            vertexBuffer = vb;
        } else {
            delete vb;
            ok = false;
        }
    }
    vertices.clear();
    vertices.shrink_to_fit();
    ranges.assign(size_t(instanceCount), InstanceRange{});
    // This rounding leaves at least one spare word: 33 instances get 3 words where 2 would hold
    // them.
    emptySet.assign(size_t((instanceCount + 63) / 32), 0);
    for (int i = 0; i < instanceCount && size_t(i) * 4 + 3 < rangeList.size(); ++i) {
        InstanceRange& r = ranges[size_t(i)];
        r.firstIndex = uint32_t(rangeList[size_t(i) * 4]);
        r.firstVertex = uint32_t(rangeList[size_t(i) * 4 + 1]);
        r.endIndex = uint32_t(rangeList[size_t(i) * 4 + 2]);
        r.endVertex = uint32_t(rangeList[size_t(i) * 4 + 3]);
        // Marked as empty so that FindInstanceRuns can bridge it and DrawLit can pass over it.
        if (r.firstIndex == r.endIndex) SetBit(emptySet, i);
    }
    // Two words for an instance, used by DrawLit: the projectors still to be drawn, and how to
    // redraw it at the end (0 not at all, 1 whole, 2 within the projectors' reach).
    lightState.assign(size_t(instanceCount) * 2, 0);
    return ok;
}

void MeshPart::FreeBuffers() {
    delete vertexBuffer;
    delete indexBuffer;
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
}

void MeshPart::SetBuffers() {
    BindVertexBuffer(vertexBuffer);
    BindIndexBuffer(indexBuffer, 0);
}

// The plain set-up without projectors: 32 stands for none. The texture is bound first because
// SetupPartPass sets how stage 0 combines a Material's texture but does not bind it there.
void MeshPart::ApplyMaterial() {
    if (material && material->texture) {
        material->texture->Bind(0);
    } else {
        SetStageTexture(0, nullptr);
        QueueRenderState(gfx::RsAlphaTestEnable, 0);
    }
    SetupPartPass(*this, 32, 32, 0);
    SetBuffers();
}

// One draw call covers all indices from the first instance to the end of the last, including
// whatever lies between. Callers must therefore pass ranges in which the instances between are
// wanted or empty.
void MeshPart::DrawRange(int first, int last) {
    if (first < 0 || last >= instanceCount || first > last || !indexBuffer || !Dev()) return;
    const InstanceRange& a = ranges[size_t(first)];
    const InstanceRange& b = ranges[size_t(last)];
    if (b.endIndex <= a.firstIndex) return;
    // States are queued, so they must reach the device before the draw.
    FlushRenderStates();
    // Indices 30 to 90 make (90 - 30) / 3 = 20 triangles.
    Dev()->DrawIndexedPrimitive(gfx::PrimTriangleList, a.firstVertex, b.endVertex - a.firstVertex, a.firstIndex,
                                (b.endIndex - a.firstIndex) / 3);
}

void MeshPart::EndDraw() { ResetTextureStages(); }

// ---- pass set-up

void SetProjectorStage(int projector, int stage) {
    SetStageTexture(stage, GetProjectorTexture(projector));
    if (projector >= 0 && projector < MaxProjectors) {
        gfx::Matrix m;
        // The product takes a point from mesh space to the tile. The matrix goes into four
        // constants of its stage, from 80 for stage 0 and from 84 for stage 1, so two projectors
        // can be set together.
        MultiplyMatrix(gTransforms.world, m, gProjectors[projector].textureMatrix);
        SetMatrixConstants(80 + 4 * stage, m);
    }
    const uint32_t address = BorderAddressing() ? gfx::AddressBorder : gfx::AddressClamp;
    QueueTextureStageState(stage, gfx::TssAddressU, address);
    QueueTextureStageState(stage, gfx::TssAddressV, address);
    // White is one in a multiplication, so points outside the tile keep their colour.
    if (address == gfx::AddressBorder) QueueTextureStageState(stage, gfx::TssBorderColor, 0xFFFFFFFFu);
}

namespace {

// Tile coordinates a little past the tile still count: the linear filter reaches half a texel beyond its edge.
constexpr float TileMargin = 0.1f;

// Widens `box` (low x, y, z, high x, y, z) to hold the points whose tile coordinates under `m` (mesh space to
// tile) lie in the widened tile, at heights from z0 to z1; false when the tile's rows and columns do not cross
// in the ground plane. The shaders take the tile coordinates as they come (no division), so they are affine in
// the point: the points at one height form a parallelogram and those between two heights the hull of the two.
bool AddTileFootprint(const gfx::Matrix& m, float z0, float z1, float box[6]) {
    // A tile coordinate is x * m[0] + y * m[1] + z * m[2] + m[3] in its column. With z given, the
    // two coordinates make two equations in x and y, which the determinant solves.
    const double a0 = m.m[0][0], a1 = m.m[1][0], b0 = m.m[0][1], b1 = m.m[1][1];
    const double det = a0 * b1 - a1 * b0;
    // Written as a negation so that a NaN fails as well.
    if (!(std::fabs(det) > 1e-12)) return false;
    for (const float z : {z0, z1})
        for (int corner = 0; corner < 4; ++corner) {
            // The two bits of the corner choose the side in s and in t, each a margin outside the
            // tile. For a plain scale of 0.1, a tile ten units wide, x runs from -1 to 11.
            const double s = corner & 1 ? 1.0 + TileMargin : -TileMargin;
            const double t = corner & 2 ? 1.0 + TileMargin : -TileMargin;
            // The shares of the height and the offset are taken off first, leaving the part that x
            // and y must supply.
            const double rs = s - m.m[2][0] * double(z) - m.m[3][0], rt = t - m.m[2][1] * double(z) - m.m[3][1];
            const float x = float((rs * b1 - rt * a1) / det), y = float((a0 * rt - b0 * rs) / det);
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            const float p[3] = {x, y, z};
            for (int k = 0; k < 3; ++k) {
                box[k] = std::min(box[k], p[k]);
                box[3 + k] = std::max(box[3 + k], p[k]);
            }
        }
    return true;
}

}  // namespace

// Finds the pixels of an instance that the given projectors can change. False means that no limit
// could be found and the whole instance must be drawn; true with a rectangle of no size means that
// nothing is reached. The world matrix must already be that of the instance's mesh, as it must be
// for the draw itself.
bool ProjectorScissorRect(const MeshPart& part, int instance, uint32_t projectors, gfx::Rect& rect) {
    if (!BorderAddressing() || instance < 0 || instance >= part.instanceCount ||
        part.boxes.size() < size_t(instance + 1) * 6)
        return false;
    const float* own = &part.boxes[size_t(instance) * 6];
    const float inf = std::numeric_limits<float>::infinity();
    float box[6] = {inf, inf, inf, -inf, -inf, -inf};
    // Clears the lowest set bit at each step, so the loop visits just the projectors in the mask.
    for (uint32_t left = projectors; left; left &= left - 1) {
        const int k = __builtin_ctz(left);
        if (!GetProjectorTexture(k)) return false;
        gfx::Matrix m;
        MultiplyMatrix(gTransforms.world, m, gProjectors[k].textureMatrix);
        float reach[6] = {inf, inf, inf, -inf, -inf, -inf};
        // Only heights the instance itself has matter, so the footprint is taken between the
        // bottom and top of its box.
        if (!AddTileFootprint(m, own[2], own[5], reach)) return false;
        // Only where the projector's reach meets the instance.
        for (int j = 0; j < 3; ++j) {
            const float lo = std::max(reach[j], own[j]), hi = std::min(reach[3 + j], own[3 + j]);
            // A gap along one axis is enough to keep the two boxes apart.
            if (lo > hi) {
                reach[0] = inf;  // nothing of this one
                break;
            }
            reach[j] = lo, reach[3 + j] = hi;
        }
        if (reach[0] == inf) continue;
        // The result holds the reach of all projectors together, so one rectangle serves a pass
        // that draws two of them.
        for (int j = 0; j < 3; ++j) {
            box[j] = std::min(box[j], reach[j]);
            box[3 + j] = std::max(box[3 + j], reach[3 + j]);
        }
    }
    const gfx::Viewport& vp = CurrentViewport();
    // Still inside out from its start values: no projector touched the instance.
    if (box[0] > box[3]) {
        rect = gfx::Rect{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x), int32_t(vp.y)};
        return true;
    }
    gfx::Matrix wv, wvp;
    MultiplyMatrix(gTransforms.world, wv, gTransforms.view);
    MultiplyMatrix(wv, wvp, gTransforms.projection);
    float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {corner & 1 ? box[3] : box[0], corner & 2 ? box[4] : box[1], corner & 4 ? box[5] : box[2]};
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = p[0] * wvp.m[0][j] + p[1] * wvp.m[1][j] + p[2] * wvp.m[2][j] + wvp.m[3][j];
        // A corner at or behind the eye has no place on the screen: the pass keeps the whole viewport.
        if (!(c[3] > 1e-4f)) return false;
        // With all eight corners in front of the eye, the picture of the box lies within the
        // bounds of its projected corners.
        const float sx = c[0] / c[3], sy = c[1] / c[3];
        x0 = std::min(x0, sx), x1 = std::max(x1, sx);
        y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
    // Clip space to pixels (row 0 at the top), a pixel wider on every side for the rasteriser's rounding, and
    // within the viewport.
    const double w = vp.width, h = vp.height;
    // On a viewport 640 wide at 0, x from -0.5 to 0.25 gives 160 to 400, widened to 159 and 401.
    const double left = std::floor(vp.x + (x0 + 1.0) * 0.5 * w) - 1, right = std::ceil(vp.x + (x1 + 1.0) * 0.5 * w) + 1;
    // Clip space has y upwards and pixels count down, so the highest y gives the top edge.
    const double top = std::floor(vp.y + (1.0 - y1) * 0.5 * h) - 1, bottom = std::ceil(vp.y + (1.0 - y0) * 0.5 * h) + 1;
    // Clamped while still a double: a corner close to the eye can land far beyond what an int32_t
    // holds.
    auto clampTo = [](double v, double lo, double hi) { return int32_t(std::clamp(v, lo, hi)); };
    rect.left = clampTo(left, vp.x, vp.x + w);
    rect.right = clampTo(right, vp.x, vp.x + w);
    rect.top = clampTo(top, vp.y, vp.y + h);
    rect.bottom = clampTo(bottom, vp.y, vp.y + h);
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    return true;
}

// Sets stages and shader for the first pass of a part. a and b are projector numbers, 32 for none,
// and wanted is how many projectors the pass was asked to show. Returns how many it took, a before
// b; DrawLit leaves the others to its extra passes.
int SetupPartPass(MeshPart& part, int a, int b, int wanted) {
    Material* m = part.material;
    const bool textured = m && m->texture;
    const bool reflective = m && m->reflective;
    const bool projected = m && m->projected;
    const int preLit = m ? m->preLit : 0;
    const int mod2x = m ? m->modulate2x : 0;
    const bool hasA = a < 32, hasB = b < 32;
    int used = 0;
    // Stage 1 either adds the specular colour or multiplies by the stage's texture; alpha is
    // passed on from the chosen argument, unchanged by the colour operation.
    auto stage1 = [](uint32_t op, uint32_t alphaArg) {
        QueueTextureStageState(1, gfx::TssColorOp, op);
        QueueTextureStageState(1, gfx::TssColorArg1, gfx::TaCurrent);
        QueueTextureStageState(1, gfx::TssColorArg2, op == gfx::TopAdd ? gfx::TaSpecular : gfx::TaTexture);
        QueueTextureStageState(1, gfx::TssAlphaOp, gfx::TopSelectArg1);
        QueueTextureStageState(1, gfx::TssAlphaArg1, alphaArg);
    };
    ShaderObject* shader = CurrentShaderObject();
    Texture* environment = shader ? shader->environment : nullptr;
    if (reflective && !textured) {
        SetStageTexture(0, environment);
        QueueTextureStageState(0, gfx::TssColorOp, gfx::TopModulate);
        QueueTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
        QueueTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
        // The environment takes stage 0, which leaves stage 1 for one projector.
        if (hasA) {
            SetProjectorStage(a, 1);
            stage1(gfx::TopModulate, gfx::TaCurrent);
            used = 1;
        }
        SetShaderKind(hasA ? 10 : 9, preLit, mod2x);
    } else if (reflective) {
        // Environment and texture fill both stages, so no projector fits and the function returns
        // 0.
        SetStageTexture(0, environment);
        SetStageTexture(1, m->texture);
        QueueTextureStageState(1, gfx::TssColorOp, gfx::TopModulate);
        QueueTextureStageState(1, gfx::TssColorArg1, gfx::TaCurrent);
        QueueTextureStageState(1, gfx::TssColorArg2, gfx::TaTexture);
        QueueTextureStageState(1, gfx::TssAlphaOp, gfx::TopSelectArg1);
        QueueTextureStageState(1, gfx::TssAlphaArg1, gfx::TaTexture);
        SetShaderKind(12, preLit, mod2x);
    } else if (projected) {
        SetShaderKind(8, preLit, mod2x);
    } else {
        int kind = 0;
        // With one projector to a pass, none is drawn here; all of them go to the extra passes.
        if (hasA && !gTwoProjectorPasses) {
            kind = 16;
        } else if (textured && hasA) {
            // The Material's texture holds stage 0, so there is room for a alone, and b stays for
            // an extra pass.
            SetProjectorStage(a, 1);
            stage1(gfx::TopModulate, gfx::TaCurrent);
            kind = 6;
            used = 1;
        } else if (!textured && hasA && !hasB) {
            // Without a texture the tile itself can take stage 0, and stage 1 is free to add the
            // specular colour.
            SetProjectorStage(a, 0);
            stage1(gfx::TopAdd, gfx::TaCurrent);
            kind = 1;
            used = 1;
        } else if (!textured && hasA && hasB) {
            SetProjectorStage(a, 0);
            SetProjectorStage(b, 1);
            stage1(gfx::TopModulate, gfx::TaCurrent);
            // With exactly two projectors this pass completes the shadows, so the specular colour
            // is added right here. With more, it is left out and DrawLit adds light in its last
            // redraw.
            kind = wanted == 2 ? 2 : 3;
            if (wanted == 2) QueueRenderState(gfx::RsSpecularEnable, 1);
            used = 2;
        }
        // Doubling must come after the last shadow. When projectors remain, DrawLit's last extra
        // pass doubles the picture instead.
        const bool overBright = m && m->modulate2x && used == wanted;
        const bool stage0Texture = textured || used > 0;  // the Material's texture or a projector's tile
        if (stage0Texture) {
            QueueTextureStageState(0, gfx::TssColorOp, overBright ? gfx::TopModulate2x : gfx::TopModulate);
            QueueTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
            QueueTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
        } else if (used == 0) {
            // With no texture to multiply by, a doubled colour is made by adding the diffuse
            // colour to itself.
            QueueTextureStageState(0, gfx::TssColorOp, overBright ? gfx::TopAdd : gfx::TopSelectArg1);
            QueueTextureStageState(0, gfx::TssColorArg1, gfx::TaDiffuse);
            QueueTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
        }
        SetShaderKind(kind, preLit, mod2x);
    }
    part.lightsUsed = uint8_t(used);
    return used;
}

// ---- meshes

Mesh::Mesh(const char* meshName, int privateMesh) : isPrivate(privateMesh) {
    // Null becomes an empty name, and a name too long for the array is cut.
    std::snprintf(name, sizeof name, "%s", meshName ? meshName : "");
}

Mesh::~Mesh() {
    for (MeshPart& p : parts) p.FreeBuffers();
    if (!isPrivate) {
        auto it = Cache().find(name);
        // The entry goes only if it is this very mesh, so another mesh under the same name stays
        // findable.
        if (it != Cache().end() && it->second == this) Cache().erase(it);
    }
}

void Mesh::CreateParts(int count, int expectedInstances) {
    parts.assign(size_t(std::max(count, 0)), MeshPart{});
    for (MeshPart& p : parts) p.rangeList.reserve(size_t(std::max(expectedInstances, 0)) * 4);
}

void Mesh::SetPartMaterial(int part, Material* material, int format) {
    if (part < 0 || part >= int(parts.size())) return;
    MeshPart& p = parts[size_t(part)];
    p.material = material;
    // Copied now: a serial the Material gets later does not reach the part. Non-zero keeps the
    // part out of the lit passes.
    p.alpha = material ? material->alphaSerial : 0;
    if (format == MaterialFormatIndex && material)
        p.vertexFormat = MaterialVertexFormat(material->preLit, material->projected && !material->reflective);
    else
        p.vertexFormat = format;
}

MeshPart* Mesh::FindPart(const Material* material) {
    for (MeshPart& p : parts)
        if (p.material == material) return &p;
    return nullptr;
}

// Opens an instance by noting where each part's arrays stand, and returns the number it will have.
// The count itself rises in CloseInstances, so the two calls must alternate; two openings in a row
// would break the groups of four in rangeList. A first object with 36 indices and 24 vertices in a
// part leaves 0, 0, 36, 24 there.
int Mesh::AddInstance() {
    for (MeshPart& p : parts) {
        p.rangeList.push_back(int32_t(p.indices.size()));
        p.rangeList.push_back(int32_t(p.vertices.size()));
    }
    return instanceCount;
}

void Mesh::CloseInstances() {
    for (MeshPart& p : parts) {
        p.rangeList.push_back(int32_t(p.indices.size()));
        p.rangeList.push_back(int32_t(p.vertices.size()));
        ++p.instanceCount;
    }
    ++instanceCount;
}

// Copies the instances' triangles as plain positions, nine floats to a triangle, and must run
// before Upload empties the arrays. silhouetteStart has one entry more than there are instances:
// with 12 and 5 triangles it holds 0, 12, 17, so instance i runs from entry i up to entry i + 1.
void Mesh::CollectSilhouette() {
    silhouette.clear();
    silhouetteStart.assign(1, 0);
    for (int i = 0; i < instanceCount; ++i) {
        for (const MeshPart& p : parts) {
            if (size_t(i) * 4 + 3 >= p.rangeList.size()) continue;
            const size_t first = size_t(std::max(p.rangeList[size_t(i) * 4], 0));
            const size_t end = std::min(size_t(std::max(p.rangeList[size_t(i) * 4 + 2], 0)), p.indices.size());
            for (size_t k = first; k + 3 <= end; k += 3) {
                const uint32_t* t = &p.indices[k];
                if (t[0] >= p.vertices.size() || t[1] >= p.vertices.size() || t[2] >= p.vertices.size()) continue;
                for (int c = 0; c < 3; ++c) {
                    const MeshVertex& v = p.vertices[t[c]];
                    silhouette.insert(silhouette.end(), {v.x, v.y, v.z});
                }
            }
        }
        silhouetteStart.push_back(uint32_t(silhouette.size() / 9));
    }
}

// Finishes the mesh after the last CloseInstances. The bound points and the silhouette are taken
// first, since the upload below discards the vertices they come from.
bool Mesh::BuildInstanceBounds(bool withBoundPoints) {
    if (withBoundPoints && !parts.empty()) {
        const std::vector<MeshVertex>& v = parts[0].vertices;
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // the box always holds the origin
        for (const MeshVertex& p : v) {
            const float c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        boundPoints.clear();
        // The bits of i choose low or high for x, y and z: corner 5 is high x, low y, high z. The
        // eight corners come first, followed by the vertices of part 0.
        for (int i = 0; i < 8; ++i) {
            boundPoints.push_back(i & 1 ? hi[0] : lo[0]);
            boundPoints.push_back(i & 2 ? hi[1] : lo[1]);
            boundPoints.push_back(i & 4 ? hi[2] : lo[2]);
        }
        for (const MeshVertex& p : v) {
            boundPoints.push_back(p.x);
            boundPoints.push_back(p.y);
            boundPoints.push_back(p.z);
        }
    }
    if (withBoundPoints) CollectSilhouette();
    bool ok = true;
    // Upload stands before ok, so the remaining parts are uploaded even after one has failed.
    for (MeshPart& p : parts) ok = p.Upload() && ok;
    setWords = (instanceCount + 63) / 32;
    unlitSet.assign(size_t(setWords), 0);
    litSet.assign(size_t(setWords), 0);
    lightMasks.assign(size_t(instanceCount), 0);
    // First at the count and last at 0 is the empty range, which the min and max in
    // SetInstanceLights then widen.
    firstUnlit = firstLit = instanceCount;
    lastUnlit = lastLit = 0;
    return ok;
}

// Marks an instance for the next draw: a mask of 0 puts it in the unlit set, any other in the lit
// set with bit k for projector k. Calls before BuildInstanceBounds have no effect, since the sets
// have no size yet.
int Mesh::SetInstanceLights(int instance, uint32_t mask) {
    if (instance < 0 || instance >= instanceCount || unlitSet.empty()) return instance;
    lightMasks[size_t(instance)] = mask;
    if (mask == 0) {
        SetBit(unlitSet, instance);
        firstUnlit = std::min(firstUnlit, instance);
        lastUnlit = std::max(lastUnlit, instance);
    } else {
        SetBit(litSet, instance);
        firstLit = std::min(firstLit, instance);
        lastLit = std::max(lastLit, instance);
    }
    return instance;
}

namespace {

// Draws the marked instances of one part in runs; applies the material before the first run when asked.
void DrawPartSet(MeshPart& part, const std::vector<uint32_t>& set, int first, int last, bool applyMaterial) {
    std::vector<std::pair<int, int>> runs;
    FindInstanceRuns(set, part.emptySet, first, std::min(last, part.instanceCount - 1), runs);
    if (runs.empty()) return;
    if (applyMaterial)
        part.ApplyMaterial();
    else
        part.SetBuffers();
    for (const auto& r : runs) part.DrawRange(r.first, r.second);
    if (applyMaterial) part.EndDraw();
}

void ClearSet(std::vector<uint32_t>& set, int& first, int& last, int count) {
    std::fill(set.begin(), set.end(), 0u);
    first = count;
    last = 0;
}

// The count is tested too, because a mesh without instances has first and last both at 0, which
// would look like a range of one.
bool DrawsAny(const Mesh& m, int first, int last) { return first <= last && m.instanceCount > 0; }

}  // namespace

// The marks are cleared even where alpha parts were passed over, so DrawUnlitAlpha needs its
// instances marked again.
void Mesh::DrawUnlitOpaque() {
    if (DrawsAny(*this, firstUnlit, lastUnlit))
        for (MeshPart& p : parts)
            if (!p.alpha || drawAlphaPartsUnlit) DrawPartSet(p, unlitSet, firstUnlit, lastUnlit, true);
    ClearSet(unlitSet, firstUnlit, lastUnlit, instanceCount);
}

void Mesh::DrawUnlitAlpha() {
    if (DrawsAny(*this, firstUnlit, lastUnlit))
        for (MeshPart& p : parts)
            if (p.alpha) DrawPartSet(p, unlitSet, firstUnlit, lastUnlit, true);
    ClearSet(unlitSet, firstUnlit, lastUnlit, instanceCount);
}

namespace {

// The second texture of a Material, drawn in the extra passes of types 2 and 3: number 1 is the built-in plain
// texture; there are no others.
Texture* SecondTextureOf(const Material* m) { return m && m->secondTexture == 1 ? gBuiltIn.extraPassTexture : nullptr; }

// One extra pass of type t over runs of a part's instances: its set-up and draws.
void ExtraPass(MeshPart& part, int type, const std::vector<std::pair<int, int>>& runs) {
    // Blending, depth test and fog come from the caller; this sets stages and shader alone.
    Material* m = part.material;
    const bool textured = m && m->texture;
    const int preLit = m ? m->preLit : 0, mod2x = m ? m->modulate2x : 0;
    auto drawRuns = [&] {
        part.SetBuffers();
        for (const auto& r : runs) part.DrawRange(r.first, r.second);
    };
    auto stage0Modulate = [] {
        QueueTextureStageState(0, gfx::TssColorOp, gfx::TopModulate);
        QueueTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
        QueueTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
    };
    Texture* second = SecondTextureOf(m);
    // Type 1, or a Material without a second texture, is a single draw of the texture or of the
    // plain vertex colour.
    if (!second || type == 1) {
        if (textured)
            m->texture->Bind(0);
        else
            SetStageTexture(0, nullptr);
        QueueTextureStageState(0, gfx::TssColorOp, textured ? gfx::TopModulate : gfx::TopSelectArg1);
        QueueTextureStageState(0, gfx::TssColorArg1, textured ? gfx::TaTexture : gfx::TaDiffuse);
        QueueTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
        SetShaderKind(textured ? 7 : 5, preLit, mod2x);
        drawRuns();
        return;
    }
    // Types 2 and 3: the Material's own texture first, then its second texture over it.
    if (textured) {
        m->texture->Bind(0);
        stage0Modulate();
        SetShaderKind(7, preLit, mod2x);
        drawRuns();
    }
    second->Bind(0);
    stage0Modulate();
    // Stage 1 may still be on from an earlier pass and would change the result.
    QueueTextureStageState(1, gfx::TssColorOp, gfx::TopDisable);
    if (type == 2) QueueRenderState(gfx::RsSpecularEnable, 1);
    SetShaderKind(type == 2 ? 11 : 13, preLit, mod2x);
    drawRuns();
    if (type == 2) QueueRenderState(gfx::RsSpecularEnable, 0);
}

}  // namespace

void Mesh::DrawUnlitAll(bool additive) {
    if (DrawsAny(*this, firstUnlit, lastUnlit)) {
        for (MeshPart& p : parts) DrawPartSet(p, unlitSet, firstUnlit, lastUnlit, true);
        bool anyReflective = false;
        for (MeshPart& p : parts) anyReflective = anyReflective || (p.material && p.material->reflective);
        if (anyReflective) {
            // An additive caller has blending on already, so it is neither switched on here nor
            // off below.
            if (!additive) QueueRenderState(gfx::RsAlphaBlendEnable, 1);
            QueueRenderState(gfx::RsDestBlend, gfx::BlendOne);
            // Black fog fades the added light with distance without adding the fog colour a second
            // time.
            if (FogInUse()) SetFogMode(3);
            for (MeshPart& p : parts) {
                if (!p.material || !p.material->reflective) continue;
                std::vector<std::pair<int, int>> runs;
                FindInstanceRuns(unlitSet, p.emptySet, firstUnlit, std::min(lastUnlit, p.instanceCount - 1), runs);
                if (runs.empty()) continue;
                ExtraPass(p, p.material->texture ? 3 : 2, runs);
            }
            ResetTextureStages();
            if (!additive) QueueRenderState(gfx::RsAlphaBlendEnable, 0);
            QueueRenderState(gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
            if (FogInUse()) SetFogMode(1);
        }
    }
    ClearSet(unlitSet, firstUnlit, lastUnlit, instanceCount);
}

// Draws in up to three steps: a first pass that takes the projectors that fit, extra passes that
// multiply in the rest, and a redraw that adds light. lightState carries what remains for each
// instance from one step to the next, and the states are put back after a step that changed them.
void Mesh::DrawLit(int maxProjectors) {
    if (!DrawsAny(*this, firstLit, lastLit)) {
        ClearSet(litSet, firstLit, lastLit, instanceCount);
        return;
    }
    // Shifting a 32-bit one by 32 is undefined, so the full mask is a case of its own. A maximum
    // of 2 gives binary 11.
    const uint32_t passMask = maxProjectors >= 32 ? 0xFFFFFFFFu : (1u << std::max(maxProjectors, 0)) - 1u;
    const int active = ActiveProjectorCount();
    const uint32_t activeMask = active >= 32 ? 0xFFFFFFFFu : (1u << active) - 1u;
    // Limits the first pass alone. Projectors beyond maxProjectors stay in the remaining mask, and
    // the extra passes draw them if they are active.
    const uint32_t both = passMask & activeMask;
    bool extra = false, additiveWanted = false;
    for (MeshPart& p : parts) {
        if (p.alpha) continue;
        for (int i = firstLit; i <= std::min(lastLit, p.instanceCount - 1); ++i) {
            if (!Bit(litSet, i) || p.IsEmpty(i)) continue;
            const uint32_t mask = lightMasks[size_t(i)];
            uint32_t wantedMask = mask & both;
            // With a mask of binary 1011 and both at 0011, wanted is 2, a is 0 and b is 1;
            // projector 3 waits for an extra pass.
            const int wanted = __builtin_popcount(wantedMask);
            int a = 32, b = 32;
            if (wantedMask) a = __builtin_ctz(wantedMask);
            uint32_t rest = wantedMask & ~(a < 32 ? 1u << a : 0u);
            if (rest) b = __builtin_ctz(rest);
            // A textured Material's shadows take two draws of the whole instance (the sun's light through the
            // first projector, then the rest of the light added). Where no projector reaches, that is the plain
            // picture: the instance is drawn plain, and the two draws (and the passes between them) keep to the
            // pixels the projectors reach; none when they reach none of it.
            gfx::Rect reach;
            const bool twoDraws = p.material && p.material->texture && !p.material->reflective &&
                                  !p.material->projected && !p.material->modulate2x && wanted > 0;
            // Takes all active projectors, not just a and b, because the later passes have to fall
            // inside the same pixels.
            const bool clipped =
                gProjectorScissor && twoDraws && Dev() && ProjectorScissorRect(p, i, mask & activeMask, reach);
            if (clipped) {
                p.ApplyMaterial();
                p.DrawRange(i, i);
                p.EndDraw();
                if (reach.right <= reach.left || reach.bottom <= reach.top) {
                    // Zeros in both words make the later steps skip this instance.
                    p.lightState[size_t(i) * 2] = p.lightState[size_t(i) * 2 + 1] = 0;
                    continue;
                }
                Dev()->SetScissorRect(&reach);
            }
            const bool halfFog = a < 32 && b < 32 && p.material && p.material->modulate2x && FogInUse();
            if (halfFog) SetFogMode(2);
            // Bound before the set-up, which expects the Material's texture on stage 0 unless it
            // puts something else there.
            if (p.material && p.material->texture)
                p.material->texture->Bind(0);
            else
                SetStageTexture(0, nullptr);
            const int used = SetupPartPass(p, a, b, wanted);
            p.SetBuffers();
            p.DrawRange(i, i);
            if (clipped) Dev()->SetScissorRect(nullptr);
            ResetTextureStages();
            if (halfFog) SetFogMode(1);
            // Starts from the full mask, inactive projectors included; the extra passes drop
            // those.
            uint32_t left = mask;
            if (used >= 1 && a < 32) left &= ~(1u << a);
            if (used >= 2 && b < 32) left &= ~(1u << b);
            p.lightState[size_t(i) * 2] = left;
            // Light is added again when this pass could not finish the picture: for a textured
            // part with any projector, and for an untextured one with more than two, or with any
            // while passes take one projector at a time.
            bool redraw = false;
            if (p.material && !p.material->projected) {
                if (p.material->texture)
                    redraw = wanted > 0;
                else
                    redraw = wanted > 2 || (wanted > 0 && !gTwoProjectorPasses);
            }
            p.lightState[size_t(i) * 2 + 1] = redraw ? (clipped ? 2 : 1) : 0;
            additiveWanted = additiveWanted || redraw;
            if (left) extra = true;
        }
    }
    // Extra passes multiply the remaining projectors into the picture, two at a time.
    while (extra) {
        // A round draws at most one pass for an instance, with up to two projectors. A textured
        // part reached by five has one in the first pass, then two rounds of two.
        extra = false;
        for (MeshPart& p : parts) {
            if (p.alpha) continue;
            for (int i = firstLit; i <= std::min(lastLit, p.instanceCount - 1); ++i) {
                if (!Bit(litSet, i) || p.IsEmpty(i)) continue;
                uint32_t& left = p.lightState[size_t(i) * 2];
                const uint32_t usable = left & activeMask;
                // What is left belongs to inactive projectors, which have no tile to draw.
                if (!usable) {
                    left = 0;
                    continue;
                }
                if (p.material && p.material->texture) p.material->texture->Bind(0);
                QueueRenderState(gfx::RsAlphaBlendEnable, 1);
                // Zero and source colour make the result the picture times the tile.
                QueueRenderState(gfx::RsSrcBlend, gfx::BlendZero);
                QueueRenderState(gfx::RsDestBlend, gfx::BlendSrcColor);
                // Equal depth keeps the pass to the surfaces already visible, so it must draw the
                // same geometry under the same matrices as the first pass.
                QueueRenderState(gfx::RsZFunc, gfx::CmpEqual);
                // White fog multiplies by one, so distant pixels hidden in fog are not darkened.
                if (FogInUse()) SetFogMode(4);
                const int a = __builtin_ctz(usable);
                left &= ~(1u << a);
                SetProjectorStage(a, 0);
                QueueTextureStageState(0, gfx::TssColorOp, gfx::TopSelectArg1);
                QueueTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
                const uint32_t more = left & activeMask;
                int second = 32;
                if (gTwoProjectorPasses && more) {
                    const int b = second = __builtin_ctz(more);
                    left &= ~(1u << b);
                    SetProjectorStage(b, 1);
                    QueueTextureStageState(1, gfx::TssColorOp, gfx::TopModulate);
                    QueueTextureStageState(1, gfx::TssColorArg1, gfx::TaCurrent);
                    QueueTextureStageState(1, gfx::TssColorArg2, gfx::TaTexture);
                    SetShaderKind(4, 1, 0);
                } else {
                    QueueTextureStageState(1, gfx::TssColorOp, gfx::TopDisable);
                    SetShaderKind(15, 1, 0);
                }
                // The last pass of a doubled Material doubles every pixel of the instance; the others leave the
                // pixels outside the projectors' reach as they were (white from the border).
                const bool doubling = p.material && p.material->modulate2x && !(left & activeMask);
                if (doubling) {
                    // Source times destination is added twice, which is the multiplication and the
                    // doubling in one pass.
                    QueueRenderState(gfx::RsSrcBlend, gfx::BlendDestColor);
                    QueueRenderState(gfx::RsDestBlend, gfx::BlendSrcColor);
                }
                gfx::Rect reach;
                const uint32_t these = (1u << a) | (second < 32 ? 1u << second : 0u);
                const bool clipped =
                    gProjectorScissor && !doubling && Dev() && ProjectorScissorRect(p, i, these, reach);
                // A rectangle of no size means these projectors miss the instance, so nothing is
                // drawn; they already count as done.
                if (!clipped || (reach.right > reach.left && reach.bottom > reach.top)) {
                    if (clipped) Dev()->SetScissorRect(&reach);
                    p.SetBuffers();
                    p.DrawRange(i, i);
                    if (clipped) Dev()->SetScissorRect(nullptr);
                }
                if (left & activeMask) extra = true;
            }
        }
        // Put back once, after the last round; the rounds before it set the same states again.
        if (!extra) {
            ResetTextureStages();
            QueueRenderState(gfx::RsAlphaBlendEnable, 0);
            QueueRenderState(gfx::RsSrcBlend, gfx::BlendSrcAlpha);
            QueueRenderState(gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
            if (FogInUse()) SetFogMode(1);
            QueueRenderState(gfx::RsZFunc, gfx::CmpLessEqual);
        }
    }
    if (additiveWanted) {
        QueueRenderState(gfx::RsAlphaBlendEnable, 1);
        // One and one add the new light to the picture, again at equal depth and with black fog.
        QueueRenderState(gfx::RsSrcBlend, gfx::BlendOne);
        QueueRenderState(gfx::RsDestBlend, gfx::BlendOne);
        QueueRenderState(gfx::RsZFunc, gfx::CmpEqual);
        if (FogInUse()) SetFogMode(3);
        for (MeshPart& p : parts)
            for (int i = firstLit; i <= std::min(lastLit, p.instanceCount - 1); ++i) {
                const uint32_t redraw = p.lightState[size_t(i) * 2 + 1];
                if (!Bit(litSet, i) || p.IsEmpty(i) || !redraw) continue;
                gfx::Rect reach;
                // Must give the same rectangle as the first pass, hence the same projectors: a
                // larger one would add light to pixels that already have the plain picture, and a
                // smaller one would leave some without it.
                const bool clipped = redraw == 2 && Dev() &&
                                     ProjectorScissorRect(p, i, lightMasks[size_t(i)] & activeMask, reach);
                if (clipped) Dev()->SetScissorRect(&reach);
                ExtraPass(p, 1, {{i, i}});
                if (clipped) Dev()->SetScissorRect(nullptr);
            }
        ResetTextureStages();
        QueueRenderState(gfx::RsAlphaBlendEnable, 0);
        QueueRenderState(gfx::RsSrcBlend, gfx::BlendSrcAlpha);
        QueueRenderState(gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
        if (FogInUse()) SetFogMode(1);
        QueueRenderState(gfx::RsZFunc, gfx::CmpLessEqual);
    }
    ClearSet(litSet, firstLit, lastLit, instanceCount);
}

// ---- cache

Mesh* GetMesh(const char* name) {
    // Makes a new mesh even when the name is taken; FindCachedMesh is the call that finds an
    // existing one.
    auto* mesh = new Mesh(name, 0);
    auto [it, added] = Cache().emplace(mesh->name, mesh);
    if (!added) mesh->isPrivate = 1;  // a second mesh of the same name stays outside the cache
    return mesh;
}

Mesh* FindCachedMesh(const char* name) {
    auto it = Cache().find(name ? name : "");
    return it == Cache().end() ? nullptr : it->second;
}

void FreeMesh(Mesh*& mesh) {
    delete mesh;
    mesh = nullptr;
}

// Starts again from the front because a deleted mesh removes its own entry, which would spoil an
// iterator. Private meshes are not in the cache and stay with their owners.
void FreeAllMeshes() {
    while (!Cache().empty()) {
        Mesh* m = Cache().begin()->second;
        delete m;  // leaves the cache itself
    }
    if (gMeshesFreed) gMeshesFreed();
}

int CachedMeshCount() { return int(Cache().size()); }
