// The mesh builder: sections, faces, shared normals and the two outputs (render object, lit instance).
#include "graphics/mesh_builder.h"

#include <algorithm>
#include <cmath>

#include "core/fixed_math.h"
#include "graphics/builtin_textures.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/materials.h"
#include "graphics/render_object.h"
#include "graphics/textures.h"

namespace {

// Turns rows of cross-section points into an indexed triangle mesh with texture coordinates, then
// writes that mesh out as render batches. Setup picks the material slots and lays down the first
// section; each AddFaces call appends the next section's vertices and joins them to the previous
// ones through the index ranges in the column records. AddTriangle hangs a chain of normal entries
// on each vertex, and those entries, not the vertices, become the output vertices once
// ComputeFinalOrder has numbered them. HullMeshBuild feeds a hull's rings into the shared builder,
// so Setup, the rings and Finish must run without another user's Setup in between.
bool SameColour(const ObjectGroup* a, const ObjectGroup* b) {
    if (!a || !b) return a == b;
    return a->red == b->red && a->green == b->green && a->blue == b->blue && a->flags == b->flags;
}

// The length divides out, so the input may be in any unit. With a FixedScale of 65536, (3, 0, 4)
// has length 5 and gives (39322, 0, 52429).
FixedVec3 UnitNormal(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    // Written as a negated test so that a NaN length is caught as well as zero; both fall back to
    // the z axis.
    if (!(l > 0)) return {0, 0, 65536};
    return {int32_t(std::lround(x / l * FixedScale)), int32_t(std::lround(y / l * FixedScale)), int32_t(std::lround(z / l * FixedScale))};
}

// The object files' texture orientation table.
void Orient(int orientation, float& u, float& v) {
    // Both inputs are copied first because the cases that swap the axes overwrite u before v is
    // worked out from the old u.
    const float mu = u, mv = v;
    // The mask keeps the value in 0..7, so the default case handles only 7. Values 0 to 3 are
    // quarter turns, 4 to 7 are mirrored. Orientation 1 takes (0.25, 0) to (0, 0.75).
    switch (orientation & 7) {
        case 0: break;
        case 1: u = mv, v = 1 - mu; break;
        case 2: u = 1 - mu, v = 1 - mv; break;
        case 3: u = 1 - mv, v = mu; break;
        case 4: u = 1 - mu; break;
        case 5: u = mv, v = mu; break;
        case 6: v = 1 - mv; break;
        default: u = 1 - mv, v = 1 - mu; break;
    }
}

// Half a texel keeps the texture's edge from bleeding in: one texel when the texture has no mip levels.
float TextureInset(const Material* m, bool forU) {
    const Texture* t = m ? m->texture : nullptr;
    // Without a texture or a usable width there is no inset, which also avoids a division by zero.
    if (!t || t->width <= 0) return 0.0f;
    // The width serves both directions: a texture 256 wide gives 1/256, or 2/256 for u when it has
    // a single level.
    const float i = 1.0f / float(t->width);
    return forU && t->levels == 1 ? 2 * i : i;
}

}  // namespace

// Constructed on the first call and kept until the program ends; a new Setup discards the mesh the
// last user built.
MeshBuilder& TheMeshBuilder() {
    static MeshBuilder builder;
    return builder;
}

bool MeshBuilder::Profiled(int column) const { return options_.profileMode && KindOf(column).hasProfile; }

int MeshBuilder::RepeatCount(int column) const {
    // At least 1, because callers take the section counter modulo this value. A repeat of 4 with
    // length scale 2.5 gives 10; with 0.1 it rounds to 0 and is raised to 1.
    return std::max(1, int(std::lround(double(KindOf(column).repeat) * options_.lengthScale)));
}

float MeshBuilder::SectionV(int column, int counter) const {
    const SurfaceKind& k = KindOf(column);
    const float i = TextureInset(materials_[size_t(columnMaterial_[size_t(column)])].material, false);
    const int r = RepeatCount(column);
    // v falls as the counter rises. With no inset, no offset, vScale 64 and r = 4, counter 3 gives
    // 0.25, but counter 4 wraps back to 1. The end of a repeat therefore can't come from here, and
    // AddSection writes it itself.
    return 1 - (i + k.vOffset / 64.0f + float(counter % r) / float(r) * (k.vScale / 64.0f - 2 * i));
}

void MeshBuilder::Setup(const Options& options, const std::vector<SurfaceKind>* kinds,
                        const std::vector<BuilderColumn>& columns, const std::vector<SectionPoint3>& points) {
    options_ = options;
    // Only the pointer is kept, and triangles later point at colours inside these kinds, so the
    // vector must stay alive and unchanged until the outputs have been filled and are done with
    // those colours.
    kinds_ = kinds;
    columns_ = columns;
    // A kind index out of range becomes 0, which lets KindOf index without a check.
    for (BuilderColumn& c : columns_)
        if (!kinds_ || c.kind >= kinds_->size()) c.kind = 0;
    records_.assign(columns_.size(), ColumnRecord{});
    vertices_.clear();
    triangles_.clear();
    chains_.clear();
    midpoints_.clear();
    section_ = 0;
    // With no kinds even index 0 would be invalid, so the columns are dropped before Begin calls
    // KindOf on them.
    if (!kinds_ || kinds_->empty()) columns_.clear(), records_.clear();
    Begin();
    // Runs after Begin because it reads the material slots, and while section_ is 0, which makes
    // it use the starting v and skip the repeat-end branch.
    AddSection(points);
    for (ColumnRecord& r : records_) {
        r.previousFirst = r.pendingFirst;
        r.previousLast = r.pendingLast;
        // The first section used counter 0, so the next one gets step 1 of the texture repeat, and
        // its faces take pattern row 1 when there is more than one row.
        r.counter = 1;
    }
}

void MeshBuilder::Begin() {
    materials_.clear();
    columnMaterial_.assign(columns_.size(), 0);
    // Outside profile mode all columns stay on slot 0, the one pushed here.
    if (!options_.profileMode) {
        materials_.push_back({options_.noMaterial ? nullptr : gBuiltIn.plainWhite, {0, 0}});
    } else {
        for (size_t c = 0; c < columns_.size(); ++c) {
            const SurfaceKind& k = KindOf(int(c));
            Material* m = options_.lookupByName && k.namedMaterial ? k.namedMaterial : k.material;
            if (options_.noMaterial) m = nullptr;
            // Columns with the same Material pointer share a slot, and so a batch. The slot keeps
            // the flags of the first column that brought the material in; later columns do not
            // change them.
            size_t slot = 0;
            while (slot < materials_.size() && materials_[slot].material != m) ++slot;
            if (slot == materials_.size())
                materials_.push_back({m, {uint8_t((k.flags[3] >> 2) & 1), uint8_t((k.flags[0] >> 3) & 1)}});
            columnMaterial_[c] = int(slot);
        }
        // Keeps slot 0 valid even when there are no columns.
        if (materials_.empty()) materials_.push_back({nullptr, {0, 0}});
    }
    // What one section may add at most: a profiled column twice over where a repeat ends, four faces per step.
    pendingVertices_ = pendingCorners_ = 0;
    // A column with one profile point has 3 points and 2 steps, so it reserves 6 vertices and 2 x
    // 4 x 3 = 24 corners.
    for (size_t c = 0; c < columns_.size(); ++c) {
        const int points = Profiled(int(c)) ? 2 + int(KindOf(int(c)).profile.size()) : 2;
        pendingVertices_ += 2 * points;
        pendingCorners_ += 12 * (points - 1);
    }
}

// Appends one row of vertices from a to b and returns how many. Callers note vertices_.size()
// beforehand to know the row's first index.
int MeshBuilder::AddColumnVertices(int column, const SectionPoint3& a, const SectionPoint3& b, float v) {
    const SurfaceKind& k = KindOf(column);
    const BuilderColumn& col = columns_[size_t(column)];
    const int material = columnMaterial_[size_t(column)];
    const float inset = TextureInset(materials_[size_t(material)].material, true);
    float uStart = inset + k.uOffset / 64.0f;
    const float uWidth0 = k.uScale / 64.0f - 2 * inset;
    float uWidth = uWidth0;
    if (col.scaling == 1 || col.scaling == 2) {
        const double dx = (b.position.x - a.position.x) / FixedScale, dy = (b.position.y - a.position.y) / FixedScale,
                     dz = (b.position.z - a.position.z) / FixedScale;
        const double width = std::sqrt(dx * dx + dy * dy + dz * dz);
        // With uWidth0 = 1, a section 2 m wide and a reference of 4 m, the width becomes 0.5:
        // scaling 1 runs u from 0 to 0.5, scaling 2 from 0.5 to 1. A reference of zero or less
        // leaves the width unscaled.
        if (col.referenceWidth > 0) uWidth = float(uWidth0 * width / col.referenceWidth);
        if (col.scaling == 2) uStart += uWidth0 - uWidth;
    }
    std::vector<int32_t> fractions;
    fractions.push_back(0);
    if (Profiled(column))
        for (int32_t f : k.profile) fractions.push_back(f);
    fractions.push_back(65536);
    const int first = int(vertices_.size());
    for (size_t n = 0; n < fractions.size(); ++n) {
        const double f = fractions[n] / FixedScale;
        Vertex out;
        const bool atA = n == 0, atB = n + 1 == fractions.size();
        if (atA || atB) {
            const SectionPoint3& p = atA ? a : b;
            out.position = p.position;
            out.normal = p.normal;
            out.hasNormal = p.hasNormal;
        } else {
            // The differences are taken in double so that far-apart points can't overflow 32 bits.
            // These inner points get no normal and later take that of a triangle.
            out.position = {a.position.x + int32_t(std::lround((double(b.position.x) - a.position.x) * f)),
                            a.position.y + int32_t(std::lround((double(b.position.y) - a.position.y) * f)),
                            a.position.z + int32_t(std::lround((double(b.position.z) - a.position.z) * f))};
        }
        // Planar mapping ignores the passed v and the column's u range. It turns x and y about the
        // origin by minus the angle, and the origin lands at (0.5, 0.5); 1 m along the turned x
        // axis with planarWidth 4 gives u = 0.75.
        if (k.kind == 1) {
            const double x = out.position.x / FixedScale - k.planarOrigin[0], y = out.position.y / FixedScale - k.planarOrigin[1];
            const double c = std::cos(-k.planarAngle), s = std::sin(-k.planarAngle);
            const double xr = x * c - y * s, yr = x * s + y * c;
            out.u = float(xr / k.planarWidth + 0.5);
            out.v = float(0.5 - yr / k.planarHeight);
        } else {
            out.u = float(uStart + f * uWidth);
            out.v = v;
        }
        Orient(k.orientation, out.u, out.v);
        out.material = material;
        vertices_.push_back(out);
    }
    (void)first;
    return int(fractions.size());
}

bool MeshBuilder::ColumnPoints(int column, const std::vector<SectionPoint3>& points, const SectionPoint3*& a,
                               const SectionPoint3*& b) const {
    const BuilderColumn& col = columns_[size_t(column)];
    // Column 2 without its own points spans points 2 and 3. The pointers returned lead into the
    // caller's vector and last only as long as it is unchanged.
    const int ia = col.pointA >= 0 ? col.pointA : column, ib = col.pointB >= 0 ? col.pointB : column + 1;
    if (size_t(ia) >= points.size() || size_t(ib) >= points.size()) return false;
    a = &points[size_t(ia)];
    b = &points[size_t(ib)];
    return true;
}

void MeshBuilder::AddSection(const std::vector<SectionPoint3>& points) {
    // Kept so that RepeatSection can lay the same points down again.
    current_ = points;
    for (size_t c = 0; c < columns_.size(); ++c) {
        ColumnRecord& r = records_[c];
        const SectionPoint3 *a = nullptr, *b = nullptr;
        if (!ColumnPoints(int(c), points, a, b)) {
            r.currentFirst = r.pendingFirst = int(vertices_.size());
            // A last index one below the first marks an empty range: AddFaces then counts -1 steps
            // and its profile loop draws nothing.
            r.currentLast = r.pendingLast = r.currentFirst - 1;
            continue;
        }
        const int col = int(c);
        const SurfaceKind& k = KindOf(col);
        const int rep = RepeatCount(col);
        if (Profiled(col) && section_ > 0 && r.counter % rep == 0) {
            // The section ends one repeat of the texture and, unless it is the last, starts the next.
            const float i = TextureInset(materials_[size_t(columnMaterial_[c])].material, false);
            r.currentFirst = int(vertices_.size());
            // The same points are written twice at a repeat's end, because one vertex can't hold
            // both v values. With vScale 64 and no inset or offset, the faces arriving here use v
            // = 0 and those leaving use v = 1.
            const int n = AddColumnVertices(col, *a, *b, 1 - (i + k.vOffset / 64.0f + k.vScale / 64.0f - 2 * i));
            r.currentLast = r.currentFirst + n - 1;
            // After the last section no faces follow, so the second copy is saved. A lastSection
            // of zero or less means no known end, and the copy is always made.
            if (section_ < options_.lastSection || options_.lastSection <= 0) {
                r.pendingFirst = int(vertices_.size());
                AddColumnVertices(col, *a, *b, 1 - (i + k.vOffset / 64.0f));
                r.pendingLast = r.pendingFirst + n - 1;
            } else {
                r.pendingFirst = r.currentFirst, r.pendingLast = r.currentLast;
            }
        } else {
            r.currentFirst = r.pendingFirst = int(vertices_.size());
            const int n = AddColumnVertices(col, *a, *b, SectionV(col, section_ > 0 ? r.counter : 0));
            r.currentLast = r.pendingLast = r.currentFirst + n - 1;
        }
    }
}

void MeshBuilder::RepeatSection() {
    const std::vector<SectionPoint3> points = current_;
    for (size_t c = 0; c < columns_.size(); ++c) {
        ColumnRecord& r = records_[c];
        const int col = int(c);
        const SectionPoint3 *a = nullptr, *b = nullptr;
        // Columns without a profile, or standing at a repeat's end, reuse the previous range
        // instead of adding vertices. The others get new vertices at the same place with the next
        // v; where the previous range is that same section, AddTriangle drops the faces between
        // them.
        if (!Profiled(col) || r.counter % RepeatCount(col) == 0 || !ColumnPoints(col, points, a, b)) {
            r.currentFirst = r.pendingFirst = r.previousFirst;
            r.currentLast = r.pendingLast = r.previousLast;
            continue;
        }
        r.currentFirst = r.pendingFirst = int(vertices_.size());
        const int n = AddColumnVertices(col, *a, *b, SectionV(col, r.counter));
        r.currentLast = r.pendingLast = r.currentFirst + n - 1;
    }
}

void MeshBuilder::AddFaces(const std::vector<SectionPoint3>& points) {
    // Tested before anything changes, so a refused section leaves the counters and ranges as they
    // were. With 4090 vertices built and 12 pending, 4102 exceeds 4096 and the call does nothing.
    if (int(vertices_.size()) + pendingVertices_ > MaxBuilderVertices ||
        int(triangles_.size()) * 3 + pendingCorners_ > MaxBuilderCorners)
        return;
    // Raised before the section is added, since AddSection compares it with 0 and with
    // lastSection.
    ++section_;
    if (points.empty()) RepeatSection();
    else AddSection(points);
    for (size_t c = 0; c < columns_.size(); ++c) {
        ColumnRecord& r = records_[c];
        const int col = int(c);
        const SurfaceKind& k = KindOf(col);
        // A row of n vertices has n - 1 steps; the shorter of the two rows decides, so neither is
        // read past its end.
        const int steps = std::min(r.previousLast - r.previousFirst, r.currentLast - r.currentFirst);
        if (options_.profileMode) {
            const std::vector<uint8_t>* row =
                k.patterns.empty() ? nullptr : &k.patterns[size_t(r.counter) % k.patterns.size()];
            auto colourOf = [&](size_t entry, bool& skip) -> const ObjectGroup* {
                skip = false;
                // A missing row, an entry past the row's end or a colour index out of range falls
                // back to the plain colour; only 255 leaves the face out.
                if (!row || entry >= row->size()) return &k.plainColour;
                const uint8_t b = (*row)[entry];
                if (b == 255) {
                    skip = true;
                    return nullptr;
                }
                return b < k.colours.size() ? &k.colours[b] : &k.plainColour;
            };
            for (int j = 0; j < steps; ++j) {
                const int p0 = r.previousFirst + j, p1 = p0 + 1, c0 = r.currentFirst + j, c1 = c0 + 1;
                bool skip = false;
                if (options_.facePatternMode) {
                    // These are the four ways to take three of the quad's corners. Triangles 0 and
                    // 2 fill it along the p0-c1 diagonal, 1 and 3 along p1-c0, so the row picks
                    // the diagonal or leaves half open. Step 2, triangle 1 reads byte 9.
                    const int corners[4][3] = {{p0, p1, c1}, {p1, c1, c0}, {c1, c0, p0}, {c0, p0, p1}};
                    for (int t = 0; t < 4; ++t) {
                        const ObjectGroup* colour = colourOf(size_t(4 * j + t), skip);
                        if (!skip) AddTriangle(corners[t][0], corners[t][1], corners[t][2], colour, col);
                    }
                } else {
                    const ObjectGroup* colour = colourOf(size_t(j), skip);
                    if (skip) continue;
                    AddTriangle(p0, p1, c0, colour, col);
                    AddTriangle(p1, c1, c0, colour, col);
                }
            }
            // Raised only in profile mode and after the faces, so the section's v and its pattern
            // row come from the same counter value.
            ++r.counter;
        } else if (k.flags[0] & 2) {
            // Without profile mode a column is a single quad between the outer points of its two
            // rows, and only kinds with this flag bit draw it.
            AddTriangle(r.previousFirst, r.previousLast, r.currentFirst, &k.plainColour, col);
            AddTriangle(r.previousLast, r.currentLast, r.currentFirst, &k.plainColour, col);
        }
    }
    if (section_ != options_.lastSection) Advance();
}

void MeshBuilder::Advance() {
    for (ColumnRecord& r : records_) {
        // Takes the pending range, not the current one: at a repeat's end the next faces must
        // start from the copy with the starting v. Elsewhere the two ranges are equal.
        r.previousFirst = r.pendingFirst;
        r.previousLast = r.pendingLast;
    }
}

void MeshBuilder::AddTriangle(int a, int b, int c, const ObjectGroup* colour, int column) {
    const int n = int(vertices_.size());
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return;
    const FixedVec3 &pa = vertices_[size_t(a)].position, &pb = vertices_[size_t(b)].position,
                    &pc = vertices_[size_t(c)].position;
    auto tiny = [](const FixedVec3& p, const FixedVec3& q) {
        return std::llabs(int64_t(q.x) - p.x) < 256 && std::llabs(int64_t(q.y) - p.y) < 256 &&
               std::llabs(int64_t(q.z) - p.z) < 256;
    };
    // Corners closer than 256 fixed units on all three axes count as one point. A quad with one
    // side shrunk to a point thus loses one triangle and keeps the other.
    if (tiny(pa, pb) || tiny(pa, pc) || tiny(pb, pc)) return;
    const double e1[3] = {(pb.x - double(pa.x)) / FixedScale, (pb.y - double(pa.y)) / FixedScale, (pb.z - double(pa.z)) / FixedScale};
    const double e2[3] = {(pc.x - double(pa.x)) / FixedScale, (pc.y - double(pa.y)) / FixedScale, (pc.z - double(pa.z)) / FixedScale};
    Triangle t;
    // The normal is the cross product of the edges from a to b and from a to c, so the corner
    // order decides which side it faces.
    t.normal = UnitNormal(e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]);
    t.colour = colour;
    t.column = column;
    t.material = column >= 0 && column < int(columnMaterial_.size()) ? columnMaterial_[size_t(column)] : 0;
    const int corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        Vertex& v = vertices_[size_t(corners[k])];
        int found = -1, last = -1;
        // Looks for an entry with the same material and colour and remembers the tail for
        // appending. A vertex used by a red and a blue triangle ends up with two entries, hence
        // two output vertices.
        for (int e = v.chain; e >= 0; e = chains_[size_t(e)].next) {
            last = e;
            if (chains_[size_t(e)].material == t.material && SameColour(chains_[size_t(e)].colour, colour)) {
                found = e;
                break;
            }
        }
        if (found < 0) {
            ChainEntry entry;
            entry.material = t.material;
            entry.colour = colour;
            // The section's own normal wins; otherwise the first triangle to create the entry
            // supplies it, and later triangles sharing the entry do not change it.
            entry.normal = v.hasNormal ? v.normal : t.normal;
            // This colour flag overrides both sources and points the normal along z.
            if (colour && (colour->flags & 4)) entry.normal = {0, 0, 65536};
            entry.vertex = corners[k];
            found = int(chains_.size());
            chains_.push_back(entry);
            if (last >= 0) chains_[size_t(last)].next = found;
            else v.chain = found;
        }
        t.vertex[k] = corners[k];
        t.chain[k] = found;
    }
    triangles_.push_back(t);
}

void MeshBuilder::FinalVertex(const ChainEntry& e, BuildVertex& out) const {
    const Vertex& v = vertices_[size_t(e.vertex)];
    out = BuildVertex{};
    out.mappingIndex = uint8_t(e.material);
    out.position = v.position;
    out.normal = e.normal;
    out.u = v.u;
    out.v = v.v;
    out.group = e.colour;
}

// Output vertices in material order, within a material in vertex order and chain order.
void MeshBuilder::ComputeFinalOrder(std::vector<int>& order, std::vector<int>& perMaterial) {
    order.clear();
    perMaterial.assign(materials_.size(), 0);
    // Grouping by material makes each batch one unbroken run of vertices. If material 0 has 5
    // entries, the first of material 1 gets final index 5. Vertices no triangle uses have no chain
    // and are left out.
    for (size_t m = 0; m < materials_.size(); ++m)
        for (const Vertex& v : vertices_)
            for (int e = v.chain; e >= 0; e = chains_[size_t(e)].next)
                if (chains_[size_t(e)].material == int(m)) {
                    chains_[size_t(e)].final = int(order.size());
                    order.push_back(e);
                    ++perMaterial[m];
                }
}

void MeshBuilder::FillRenderObject(RenderObject& target) {
    std::vector<int> order, perMaterial;
    ComputeFinalOrder(order, perMaterial);
    target.vertices.assign(order.size(), BuildVertex{});
    for (size_t i = 0; i < order.size(); ++i) FinalVertex(chains_[size_t(order[i])], target.vertices[i]);
    target.triangles.clear();
    target.batches.clear();
    for (size_t m = 0; m < materials_.size(); ++m) {
        int count = 0;
        for (const Triangle& t : triangles_) {
            if (t.material != int(m)) continue;
            BuildTriangle out{};
            // Indices count from the start of the whole object here, unlike in the lit instance,
            // where they start again at each batch. The corner limit in AddFaces keeps them within
            // 16 bits.
            for (int k = 0; k < 3; ++k) out.index[k] = uint16_t(chains_[size_t(t.chain[k])].final);
            out.group = nullptr;
            target.triangles.push_back(out);
            ++count;
        }
        RenderBatch b{};
        b.flags = uint8_t((materials_[m].flags[0] ? 1 : 0) | (materials_[m].flags[1] ? 2 : 0));
        b.material = materials_[m].material;
        b.vertexCount = perMaterial[m];
        b.triangleCount = count;
        // Each slot gets a batch, even one with no triangles, so batch numbers match slot numbers.
        target.batches.push_back(b);
    }
}

void MeshBuilder::BuildLitInstance(LitMeshInstance& instance, const std::vector<SplitRequest>& splits) {
    std::vector<int> order, perMaterial;
    ComputeFinalOrder(order, perMaterial);
    instance.Release();
    // 255 stands for no alpha batch until one is found below.
    instance.firstAlphaBatch = 255;
    midpoints_.clear();
    FixedPlacement identity;
    MakeFixedPlacement(identity, ScaledIdentityFixed(FixedOne), {0, 0, 0});
    // Holds 0 for a whole triangle, else the corner to split at. Requests out of range are
    // ignored, and the last one for a triangle wins.
    std::vector<int> splitCorner(triangles_.size(), 0);
    for (const SplitRequest& s : splits)
        if (s.triangle >= 0 && s.triangle < int(triangles_.size()) && s.corner >= 1 && s.corner <= 3)
            splitCorner[size_t(s.triangle)] = s.corner;
    size_t materialStart = 0;
    for (size_t m = 0; m < materials_.size(); ++m) {
        const size_t batchStart = instance.vertices.size();
        // Fixed-point copies of this batch's vertices for the midpoint sums. It grows in step with
        // instance.vertices, so one batch-relative index fits both.
        std::vector<BuildVertex> built(static_cast<size_t>(perMaterial[m]));
        for (int i = 0; i < perMaterial[m]; ++i) {
            FinalVertex(chains_[size_t(order[materialStart + size_t(i)])], built[size_t(i)]);
            InstanceVertex v;
            TransformInstanceVertex(built[size_t(i)], identity, v);
            instance.vertices.push_back(v);
        }
        // A midpoint shared by the split triangles of this batch: mean position and texture, summed normal.
        auto midpoint = [&](int a, int b) {
            // The smaller index goes first, so two triangles running along the edge in opposite
            // directions find the same midpoint.
            const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
            for (const auto& [k, index] : midpoints_)
                if (k == key) return index;
            const BuildVertex &va = built[size_t(a)], &vb = built[size_t(b)];
            BuildVertex mid = va;
            // Summed in 64 bits because two 32-bit coordinates can overflow before the halving.
            mid.position = {int32_t((int64_t(va.position.x) + vb.position.x) / 2),
                            int32_t((int64_t(va.position.y) + vb.position.y) / 2),
                            int32_t((int64_t(va.position.z) + vb.position.z) / 2)};
            mid.normal = UnitNormal(double(va.normal.x) + vb.normal.x, double(va.normal.y) + vb.normal.y,
                                    double(va.normal.z) + vb.normal.z);
            mid.u = (va.u + vb.u) / 2;
            mid.v = (va.v + vb.v) / 2;
            InstanceVertex v;
            TransformInstanceVertex(mid, identity, v);
            const int index = int(instance.vertices.size() - batchStart);
            instance.vertices.push_back(v);
            // Must follow the last use of va and vb, as growing the vector can invalidate those
            // references.
            built.push_back(mid);
            midpoints_.push_back({key, index});
            return index;
        };
        int count = 0;
        for (size_t t = 0; t < triangles_.size(); ++t) {
            const Triangle& tri = triangles_[t];
            if (tri.material != int(m)) continue;
            int idx[3];
            // Turns the overall index into a batch-relative one: final 7 in a material starting at
            // 5 becomes 2.
            for (int k = 0; k < 3; ++k) idx[k] = chains_[size_t(tri.chain[k])].final - int(materialStart);
            const int corner = splitCorner[t];
            if (corner == 0) {
                instance.triangles.push_back({uint32_t(idx[0]), uint32_t(idx[1]), uint32_t(idx[2])});
                ++count;
                continue;
            }
            // Rotates the corners so the split one comes first and the winding is kept: corner 3
            // gives v0 = idx[2], a = idx[0], b = idx[1]. The tip is cut off at the two midpoints
            // and the remaining quad m1, a, b, m2 becomes two triangles.
            const int v0 = idx[corner - 1], a = idx[corner % 3], b = idx[(corner + 1) % 3];
            const int m1 = midpoint(v0, a), m2 = midpoint(v0, b);
            instance.triangles.push_back({uint32_t(v0), uint32_t(m1), uint32_t(m2)});
            instance.triangles.push_back({uint32_t(m1), uint32_t(a), uint32_t(b)});
            instance.triangles.push_back({uint32_t(m1), uint32_t(b), uint32_t(m2)});
            count += 3;
        }
        // The keys are batch-relative, so an entry left over would match an unrelated edge of the
        // next batch.
        midpoints_.clear();
        RenderBatch batch{};
        batch.flags = uint8_t((materials_[m].flags[0] ? 1 : 0) | (materials_[m].flags[1] ? 2 : 0));
        batch.material = materials_[m].material;
        batch.vertexCount = int32_t(instance.vertices.size() - batchStart);
        batch.triangleCount = count;
        // The world draws such instances again in its alpha pass, far to near.
        if (batch.material && batch.material->alphaSerial && instance.firstAlphaBatch == 255)
            instance.firstAlphaBatch = uint8_t(instance.batches.size());
        instance.batches.push_back(batch);
        // Advances by the count in order, which does not include the midpoints added to the
        // instance.
        materialStart += size_t(perMaterial[m]);
    }
}

std::vector<SectionPoint3> HullMeshBuild::Section(const std::vector<FixedVec3>& ring,
                                                  const std::vector<FixedVec3>& normals) const {
    std::vector<SectionPoint3> points(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) {
        points[i].position = ring[i];
        // Ring points beyond the end of normals stay without one and take a triangle's normal
        // instead.
        if (i < normals.size()) points[i].normal = normals[i], points[i].hasNormal = true;
    }
    return points;
}

void HullMeshBuild::Setup(const SolidHull&, const std::vector<FixedVec3>& ring, const std::vector<FixedVec3>& normals,
                          int segments, float textureScale) {
    std::vector<BuilderColumn> columns;
    // The ring holds two points per edge, so edge 3 uses points 6 and 7. Edges left out get no
    // column, which is why each column names its points instead of relying on its own index.
    for (size_t e = 0; e < kindOfEdge_.size() && 2 * e + 1 < ring.size(); ++e) {
        if (kindOfEdge_[e] < 0 || size_t(kindOfEdge_[e]) >= kinds_.size()) continue;
        BuilderColumn c;
        c.kind = uint16_t(kindOfEdge_[e]);
        c.scaling = 1;
        c.referenceWidth = referenceWidth_;
        c.pointA = int(2 * e);
        c.pointB = int(2 * e + 1);
        columns.push_back(c);
    }
    MeshBuilder::Options o;
    o.lastSection = segments;
    // A larger texture scale means fewer sections per repeat: scale 2 turns a repeat of 8 into 4.
    // Zero or less counts as 1.
    o.lengthScale = textureScale > 0 ? 1.0f / textureScale : 1.0f;
    o.scaleValue = textureScale;
    first_ = Section(ring, normals);
    TheMeshBuilder().Setup(o, &kinds_, columns, first_);
}

void HullMeshBuild::AddRing(const std::vector<FixedVec3>& ring, const std::vector<FixedVec3>& normals) {
    // An empty ring closes the hull by joining back to the stored first section; handed on as it
    // is, it would make the builder repeat the current section instead.
    TheMeshBuilder().AddFaces(ring.empty() ? first_ : Section(ring, normals));
}

bool HullMeshBuild::Finish() {
    MeshBuilder& b = TheMeshBuilder();
    // Either target may be null, and both can be filled from the same mesh. The result tells
    // whether there are any triangles.
    if (renderObject_) b.FillRenderObject(*renderObject_);
    if (instance_) b.BuildLitInstance(*instance_, {});
    return !b.Triangles().empty();
}
