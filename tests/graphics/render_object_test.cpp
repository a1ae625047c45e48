// Render objects on the null device: immediate draws in slices, alpha state only around alpha batches, culling
// of whole trees, pruning of children and the mesh instances they fill.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "graphics/mesh.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"

namespace {

// Drives render objects against the null device and checks them by the calls it records or by
// their own containers. Placements and vertex positions are 16.16 fixed point, so 1.0 is 65536.
// The fixture opens a frame and a scene, sets the projection and empties the record last, leaving
// each test with its own calls. The drawing tests add strips, then compute bounds, then place the
// object and draw it. The others check pruning, mesh building and texture shifts without drawing.
FixedPlacement At(double x, double y, double z) {
    FixedPlacement p;
    const FixedMat3 m{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
    MakeFixedPlacement(p, m, {RoundToInt32(x * 65536), RoundToInt32(y * 65536), RoundToInt32(z * 65536)});
    return p;
}

// A strip of `triangles` small triangles in one batch of the Material, flags as given.
void AddStrip(RenderObject& o, Material* m, int triangles, uint8_t flags) {
    // Taken before any vertex is added, so a second strip in the same object indexes its own
    // vertices: after a strip of 2 triangles it starts at 4.
    const int first = int(o.vertices.size());
    const int count = triangles + 2;
    for (int i = 0; i < count; ++i) {
        BuildVertex v{};
        // Even and odd vertices alternate between two rows 0.01 apart: i = 0 to 3 gives (0, 0),
        // (0, 0.01), (0.01, 0), (0.01, 0.01).
        v.position = {RoundToInt32((i / 2) * 0.01 * 65536), RoundToInt32((i % 2) * 0.01 * 65536), 0};
        v.normal = {0, 0, -65536};
        o.vertices.push_back(v);
    }
    for (int i = 0; i < triangles; ++i)
        o.triangles.push_back(BuildTriangle{{uint16_t(first + i), uint16_t(first + i + 1), uint16_t(first + i + 2)}, 0, nullptr});
    RenderBatch b{};
    b.flags = flags;
    b.material = m;
    b.vertexCount = count;
    b.triangleCount = triangles;
    // 255 stands for no alpha batch yet, so only the first one is noted. The size is read before
    // the push and is therefore this batch's own index.
    if ((flags & 32) && o.firstAlphaBatch == 255) o.firstAlphaBatch = uint8_t(o.batches.size());
    o.batches.push_back(b);
}

class RenderObjectTest : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice();
        ASSERT_EQ(BeginFrame(), 0);
        StartScene();
        SetProjection(1.0f, 0.5f, 100.0f, 0, 0);
        material_ = CreateMaterial(nullptr, 0, 0, 0, 0, 0);
        // Comes last so that the state calls of the setup above are not counted by the tests.
        state_->ClearRecord();
    }
    void TearDown() override {
        FinishScene();
        FreeAllMeshes();
        NullEngine::TearDown();
    }
    // Keeps the order of the calls, so a test checks the sequence of the draws as well as their
    // sizes.
    std::vector<uint32_t> DrawnTriangles() const {
        std::vector<uint32_t> out;
        for (const gfx::NullEvent& e : state_->record)
            if (e.call == gfx::NullCall::DrawIndexedPrimitive || e.call == gfx::NullCall::DrawPrimitive)
                out.push_back(e.draw.primitiveCount);
        return out;
    }
    int AlphaStateEvents() const {
        int n = 0;
        for (const gfx::NullEvent& e : state_->record)
            if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsAlphaBlendEnable) ++n;
        return n;
    }
    Material* material_ = nullptr;
};

TEST_F(RenderObjectTest, LongBatchIsDrawnInSlicesWithTheSameMaterial) {
    RenderObject o;
    // One triangle more than a slice of 5120 holds, which forces a second draw of a single
    // triangle.
    AddStrip(o, material_, 5121, 0);
    o.ComputeBounds();
    o.ownPlacement = At(0, 0, 10);
    o.Draw(true, At(0, 0, 0), 0);
    // Flushed before the record is read, so a state change still waiting in the cache would be
    // seen.
    FlushRenderStates();
    EXPECT_EQ(DrawnTriangles(), (std::vector<uint32_t>{5120, 1}));
    EXPECT_EQ(AlphaStateEvents(), 0);  // no alpha batch: the blending state is never touched
    EXPECT_EQ(RequestedRenderState(gfx::RsAlphaBlendEnable), 0u);
}

TEST_F(RenderObjectTest, AlphaBlendingOnlyAroundTheAlphaBatches) {
    RenderObject o;
    AddStrip(o, material_, 2, 0);
    AddStrip(o, CreateMaterial(nullptr, 0, 0, 1, 0, 0), 3, 32);
    o.ComputeBounds();
    o.ownPlacement = At(0, 0, 10);
    o.Draw(false, At(0, 0, 0), 0);
    FlushRenderStates();
    EXPECT_EQ(DrawnTriangles(), (std::vector<uint32_t>{2, 3}));
    // Switched on for the alpha batch and off again at the end.
    std::vector<uint32_t> values;
    for (const gfx::NullEvent& e : state_->record)
        if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsAlphaBlendEnable) values.push_back(e.value);
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 0}));
}

TEST_F(RenderObjectTest, ACulledObjectDrawsNoneOfItsChildren) {
    // The projection of SetUp runs from 0.5 to 100: depth 10 is in view, -10 lies behind the eye
    // and 500 beyond the far end. Two draws are one batch of the parent and one of the child.
    const struct {
        double z;
        size_t draws;
    } cases[] = {{10, 2}, {-10, 0}, {500, 0}};
    for (const auto& c : cases) {
        RenderObject o;
        AddStrip(o, material_, 1, 0);
        auto child = std::make_unique<RenderObject>();
        AddStrip(*child, material_, 1, 0);
        // Done before the move below, after which `child` is null.
        child->ComputeBounds();
        o.children.push_back(std::move(child));
        o.ComputeBounds();
        o.ownPlacement = At(0, 0, c.z);
        // The record grows across the loop; without this the second case would still count the two
        // draws of the first.
        state_->ClearRecord();
        o.Draw(true, At(0, 0, 0), 0);
        EXPECT_EQ(DrawnTriangles().size(), c.draws) << "at z " << c.z;
    }
}

TEST_F(RenderObjectTest, PruneKeepsKindsSixToNineAndChildrenWithTriangles) {
    RenderObject o;
    // Kinds 7 and 9 stay without triangles, kind 5 stays only with one, and 10 falls just past the
    // range. The survivors keep their order: 7, 5, 9.
    const struct {
        uint16_t kind;
        int triangles;
    } kids[] = {{7, 0}, {5, 0}, {5, 1}, {9, 0}, {10, 0}};
    for (const auto& k : kids) {
        auto c = std::make_unique<RenderObject>();
        c->kind = k.kind;
        if (k.triangles) AddStrip(*c, material_, k.triangles, 0);
        o.children.push_back(std::move(c));
    }
    o.PruneChildren();
    ASSERT_EQ(o.children.size(), 3u);
    EXPECT_EQ(o.children[0]->kind, 7);
    EXPECT_EQ(o.children[1]->kind, 5);
    EXPECT_EQ(o.children[2]->kind, 9);
    RenderObject lone;
    auto c = std::make_unique<RenderObject>();
    c->kind = 5;
    lone.children.push_back(std::move(c));
    lone.PruneChildren();
    EXPECT_TRUE(lone.children.empty());
    // Clearing a vector keeps its capacity, so zero here shows that the storage itself was given
    // back.
    EXPECT_EQ(lone.children.capacity(), 0u);
}

TEST_F(RenderObjectTest, FillMeshByPassAndTheBuiltMesh) {
    Material* alpha = CreateMaterial(nullptr, 0, 0, 1, 0, 0);
    RenderObject o;
    AddStrip(o, alpha, 2, 32);
    Mesh* m = GetMesh("FILLTEST");
    m->CreateParts(1, 2);
    m->SetPartMaterial(0, alpha, 14);
    o.FillMesh(*m, 0);  // only alpha batches: an empty instance
    // The second call fills the next instance with the alpha batch that pass 0 left out: 2
    // triangles, hence the 6 indices below.
    o.FillMesh(*m, 1);
    ASSERT_TRUE(m->BuildInstanceBounds(false));
    EXPECT_EQ(m->instanceCount, 2);
    EXPECT_TRUE(m->parts[0].IsEmpty(0));
    EXPECT_FALSE(m->parts[0].IsEmpty(1));
    EXPECT_EQ(m->parts[0].ranges[1].endIndex - m->parts[0].ranges[1].firstIndex, 6u);

    RenderObject two;
    // The first and third strips share a Material with an alpha strip between them, so the build
    // has to merge batches that are not neighbours.
    AddStrip(two, material_, 2, 0);
    AddStrip(two, alpha, 1, 32);
    AddStrip(two, material_, 1, 0);
    // The name of the built mesh takes its number from this counter; setting it makes SUB7
    // predictable.
    gSubMeshCounter = 7;
    Mesh* built = two.EnsureBatches();
    ASSERT_NE(built, nullptr);
    EXPECT_STREQ(built->name, "SUB7");
    // A second call hands back the mesh already built instead of making another.
    EXPECT_EQ(two.EnsureBatches(), built);
    ASSERT_EQ(built->parts.size(), 2u);  // one part per distinct Material
    EXPECT_EQ(built->parts[0].ranges[0].endIndex, 9u);  // three triangles of the first Material
    // 4 vertices of the first strip plus 3 of the last; the 3 of the alpha strip belong to the
    // other part.
    EXPECT_EQ(built->parts[0].vertexCount, 7);
    // Both the object's pointer and the cache entry go, so `built` is not read after this.
    two.FreeGeometry();
    EXPECT_EQ(two.mesh, nullptr);
    EXPECT_EQ(FindCachedMesh("SUB7"), nullptr);
}

TEST_F(RenderObjectTest, ShiftVerticesMovesBothPicturesAndBack) {
    RenderObject o;
    AddStrip(o, material_, 1, 0);
    // The vertex with flags 4 moves down a quarter in v and keeps its u; the one without moves up
    // a half in u. Shifting back restores both.
    o.vertices[0].flags = 4;
    o.vertices[0].u = o.vertices[0].v = 0.5f;
    o.vertices[1].u = o.vertices[1].v = 0.25f;
    o.ShiftVertices(true);
    EXPECT_FLOAT_EQ(o.vertices[0].v, 0.25f);
    EXPECT_FLOAT_EQ(o.vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(o.vertices[1].u, 0.75f);
    o.ShiftVertices(false);
    EXPECT_FLOAT_EQ(o.vertices[0].v, 0.5f);
    EXPECT_FLOAT_EQ(o.vertices[1].u, 0.25f);
}

}  // namespace
