// Sky dome and horizon band: built in 16.16 from the angle tables, drawn unlit around the camera with the depth
// test off.
#include "scene/sky.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_projectors.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"
#include "scene/camera.h"

// Keeps a textured dome and a thin coloured ring around the camera and draws them behind the rest
// of the scene. PrepareSky clears the frame and builds both meshes into gSky when they are not
// held; the draw functions then move the meshes to the camera, switch depth and fog off, draw, and
// set the states back. The mesh cache can drop the meshes at other times, so MeshesHeld compares
// the pointers in gSky with it by name first. A draw without held meshes does nothing, so
// PrepareSky has to come before it.
SkyState gSky;
int gSkyMeshCounter = 0;

namespace {

constexpr int DefaultSkySide = 64;

// The default sky: the loaded world's sky picture (its conditions name it) when it has one, else a built-in
// disc from a deep blue at the zenith to a pale haze at the horizon circle.
Material* DefaultSkyMaterial() {
    if (gWorldSkyMaterial)
        if (Material* world = gWorldSkyMaterial()) return world;
    const char* name = "SKY~DEFAULT";
    Texture* texture = FindTexture(name);
    if (!texture) {
        const int n = DefaultSkySide;
        std::vector<uint8_t> image(size_t(n) * n * 4);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Pixel centres map to -1..1, and t is the distance from the middle, held at 1 so
                // that the corners outside the circle keep the rim colour. The first three bytes
                // run from about 60, 110, 200 in the middle to 190, 210, 240 at t = 1.
                const double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
                const double t = std::min(1.0, std::sqrt(dx * dx + dy * dy));
                uint8_t* p = &image[(size_t(y) * n + x) * 4];
                p[0] = uint8_t(60 + 130 * t * t), p[1] = uint8_t(110 + 100 * t * t), p[2] = uint8_t(200 + 40 * t);
                p[3] = 255;
            }
        // The load settings are global, so they are put back whether or not the load works;
        // otherwise memoryImage would still point at the local image after it is destroyed.
        TextureLoadControl saved = gTextureLoad;
        gTextureLoad.maxRawSize = n;
        gTextureLoad.memoryImage = image.data();
        gTextureLoad.memorySide = n;
        gTextureLoad.mipLevels = 1;
        if (LoadTextureFile(name, "SKY~DEFAULT.raw", texture, 1, 0) != 0) texture = nullptr;
        gTextureLoad = saved;
    }
    if (!texture) return nullptr;
    Material* m = FindMaterial(texture, 0, 0, 1, 0, 0);
    return m ? m : CreateMaterial(texture, 0, 0, 1, 0, 0);
}

// The built meshes, unless the mesh cache has let them go since.
bool MeshesHeld() {
    // The stored pointers are compared but not followed, as they may dangle. If either mesh is
    // gone both are forgotten, so the two are rebuilt as a pair.
    if (gSky.dome && FindCachedMesh(gSky.domeName) == gSky.dome && gSky.horizon &&
        FindCachedMesh(gSky.horizonName) == gSky.horizon)
        return true;
    gSky.dome = gSky.horizon = nullptr;
    return false;
}

void SetIdentity(float m[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

// Angles are 16-bit, 65536 to a turn. The heading turns the positions but not the texture
// coordinates, so the picture turns with it. Vertex 0 is the apex; ring r starts at vertex 1 +
// 64r.
void BuildDome(Mesh& mesh, uint16_t heading, int32_t R, int32_t H) {
    MeshPart& part = mesh.parts[0];
    mesh.AddInstance();
    part.Reserve(SkyRingVertices + (SkyRings - 1) * 2 * SkyRingVertices, 1 + SkyRings * SkyRingVertices);
    MeshVertex apex;
    apex.z = FixedMetres(H);
    apex.u = apex.v = 0.5f;
    part.AddVertex(apex);
    for (int r = 0; r < SkyRings; ++r) {
        // Steps of 1024 down from the zenith: ring 15 gets 16384, a quarter turn, and its height
        // is set to exactly 0 so that the dome ends level with the camera.
        const uint16_t t = uint16_t(1024 * (r + 1));
        const int32_t radius = FixedProduct(R, SinFixed(t));
        const int32_t height = r == SkyRings - 1 ? 0 : FixedProduct(H, CosFixed(t));
        const double rho = 1024.0 * (r + 1);
        for (int k = 0; k < SkyRingVertices; ++k) {
            const uint16_t a = uint16_t(heading + 1024 * k + (r % 2 == 0 ? 512 : 0));
            MeshVertex v;
            v.x = FixedMetres(FixedProduct(radius, CosFixed(a)));
            v.y = FixedMetres(FixedProduct(radius, SinFixed(a)));
            v.z = FixedMetres(height);
            // The picture is a disc seen from below: rho grows evenly with the angle from the
            // zenith and reaches 16384 / 32768 = 0.5 at the last ring, the circle that touches the
            // texture's edges. The half step on even rings matches the 512 added to their
            // positions.
            const double w = r % 2 == 0 ? -(k + 0.5) * PiDouble / 32 : -k * PiDouble / 32;
            v.u = float(0.5 - rho * std::cos(w) / 32768.0);
            v.v = float(0.5 - rho * std::sin(w) / 32768.0);
            part.AddVertex(v);
        }
    }
    // The modulo closes the ring on its first vertex: at(0, 64) is vertex 1 again. No doubled seam
    // is needed, since the disc mapping has no jump there.
    auto at = [](int ring, int k) { return uint32_t(1 + ring * SkyRingVertices + k % SkyRingVertices); };
    for (int k = 0; k < SkyRingVertices; ++k) part.AddTriangle(at(0, k), at(0, k + 1), 0);
    for (int r = 1; r < SkyRings; ++r)
        for (int k = 0; k < SkyRingVertices; ++k) {
            const uint32_t p0 = at(r - 1, k), p1 = at(r - 1, k + 1), c0 = at(r, k), c1 = at(r, k + 1);
            // Neighbouring rings are half a step apart, and which one leads alternates, so the
            // diagonal is switched to join the nearest vertices and keep the triangles even.
            if (r % 2 == 1) {
                part.AddTriangle(p0, c0, c1);
                part.AddTriangle(c1, p1, p0);
            } else {
                part.AddTriangle(c0, c1, p1);
                part.AddTriangle(p1, p0, c0);
            }
        }
    mesh.CloseInstances();
}

void BuildBand(Mesh& mesh, int32_t R, int32_t H, uint32_t colour) {
    MeshPart& part = mesh.parts[0];
    mesh.AddInstance();
    part.Reserve(2 * 2 * SkyRingVertices, HorizonRings * SkyRingVertices);
    int red = int((colour >> 16) & 255), green = int((colour >> 8) & 255), blue = int(colour & 255);
    // The band's material is made with the same gOverBright switch; with it on, the channels are
    // halved, 200 becoming 100.
    if (gOverBright) red >>= 1, green >>= 1, blue >>= 1;
    const uint32_t solid = colours::PackColour(red, green, blue);
    // The same colour with a zero top byte, so the edge rings fade out by transparency alone and
    // not through a darker shade.
    const uint32_t clear = solid & 0x00FFFFFFu;
    for (int i = 0; i < HorizonRings; ++i) {
        // The three angles are 16368, 16384 and 16400: the solid middle ring lies level with the
        // camera and the clear ones about 0.09 degrees above and below it.
        const uint16_t t = uint16_t(16368 + 16 * i);
        const int32_t radius = FixedProduct(R / 2, SinFixed(t)), height = FixedProduct(H, CosFixed(t));
        for (int k = 0; k < SkyRingVertices; ++k) {
            const uint16_t a = uint16_t(1024 * k);
            MeshVertex v;
            v.x = FixedMetres(FixedProduct(radius, CosFixed(a)));
            v.y = FixedMetres(FixedProduct(radius, SinFixed(a)));
            v.z = FixedMetres(height);
            v.colour = i == 1 ? solid : clear;
            part.AddVertex(v);
        }
    }
    auto at = [](int ring, int k) { return uint32_t(ring * SkyRingVertices + k % SkyRingVertices); };
    for (int i = 1; i < HorizonRings; ++i)
        for (int k = 0; k < SkyRingVertices; ++k) {
            part.AddTriangle(at(i, k), at(i, k + 1), at(i - 1, k + 1));
            part.AddTriangle(at(i - 1, k + 1), at(i - 1, k), at(i, k));
        }
    mesh.CloseInstances();
}

Mesh* NewSkyMesh(char* name, const char* format, Material* material) {
    // The counter gives each build a fresh name, so GetMesh is not asked for the name of an
    // earlier sky. Three letters and any int fit the 16 bytes.
    std::snprintf(name, 16, format, gSkyMeshCounter);
    Mesh* mesh = GetMesh(name);
    mesh->CreateParts(1, 1);
    mesh->SetPartMaterial(0, material, MaterialFormatIndex);
    return mesh;
}

void SetSkyWorldTransform() {
    const FixedVec3& p = gCamera->position;
    // Only the translation row changes; the rest stays the identity that BuildSkyMeshes wrote.
    // Following the camera keeps the sky at a constant distance.
    gSky.matrix[3][0] = FixedMetres(p.x), gSky.matrix[3][1] = FixedMetres(p.y), gSky.matrix[3][2] = FixedMetres(p.z);
    gfx::Matrix m;
    std::memcpy(m.m, gSky.matrix, sizeof m.m);
    SetWorldTransform(m);
    ClearShaderObject();  // the mesh shaders take the camera's matrices as constants
}

void DrawUnlit(Mesh* mesh) {
    if (!mesh) return;
    mesh->SetInstanceLights(0, 0);
    mesh->DrawUnlitOpaque();
}

// Fog state between BeginSkyDraw and EndSkyDraw. There is one slot, so the pairs must not be
// nested.
bool gFogWasOn = false;

// Depth and fog off around a sky draw: the sky lies beyond everything, not in the haze.
void BeginSkyDraw() {
    gFogWasOn = gFog.enabled != 0;
    SetFogEnabled(false);
    QueueRenderState(gfx::RsZWriteEnable, 0);
    // With the test passing always and depth writes off, a sky draw covers whatever is already
    // there and leaves no depth behind, so it belongs before the scene.
    QueueRenderState(gfx::RsZFunc, gfx::CmpAlways);
    SetSkyWorldTransform();
}

void EndSkyDraw() {
    ResetWorldTransform();
    ClearShaderObject();
    QueueRenderState(gfx::RsZFunc, gfx::CmpLessEqual);
    QueueRenderState(gfx::RsZWriteEnable, 1);
    SetFogEnabled(gFogWasOn);
}

}  // namespace

int PrepareSky(Material* material, float heading, float radius, float height, uint32_t clearColour,
               uint32_t horizonColour, bool begin) {
    if (begin && gFrame.frameBegun) return 0;
    // Radians to 65536 per turn. The cast wraps negative headings: -pi/2 gives -16383, stored as
    // 49153.
    const uint16_t angle = uint16_t(RoundToInt32(double(heading) * 10430.0));
    // No material: the default, chosen when the meshes are built (BuildSkyMeshes), not looked up every frame.
    const bool skyOn = gConfig.skyRes != 0;
    if (begin) {
        LimitFramesAhead();
        if (BeginFrame() != 0) {
            // The failed frame is marked skipped and frameBegun stays false, so later code can
            // tell that no frame is open.
            gFrame.frameSkipped = true;
            return 0;
        }
        gFrame.frameBegun = true;
    }
    if (!skyOn) {
        ClearBackBuffer(0xFF000000u | (gConfig.background & 0xFFFFFFu), gfx::ClearTarget | gfx::ClearZBuffer);
        return 0;
    }
    // Without begin the frame belongs to the caller, so its depth buffer is kept here; the branch
    // with the sky off clears depth in both cases.
    ClearBackBuffer(clearColour, begin ? gfx::ClearTarget | gfx::ClearZBuffer : gfx::ClearTarget);
    // Material, angle, sizes and band colour count only here. While the meshes are held, changed
    // values have no effect until they are released or cleared.
    if (!MeshesHeld())
        BuildSkyMeshes(material, angle, RoundToInt32(double(radius) * 65536.0), RoundToInt32(double(height) * 65536.0),
                       horizonColour);
    return 1;
}

void BuildSkyMeshes(Material* material, uint16_t heading, int32_t radius, int32_t height, uint32_t horizonColour) {
    SetIdentity(gSky.matrix);
    if (!material) material = DefaultSkyMaterial();
    gSky.dome = NewSkyMesh(gSky.domeName, "SKY%d", material);
    BuildDome(*gSky.dome, heading, radius, height);
    Material* band = FindMaterial(nullptr, gOverBright, 0, 1, 0, 0);
    if (!band) band = CreateMaterial(nullptr, gOverBright, 0, 1, 0, 0);
    gSky.horizon = NewSkyMesh(gSky.horizonName, "HOR%d", band);
    BuildBand(*gSky.horizon, radius, height, horizonColour);
    gSky.dome->BuildInstanceBounds(false);
    gSky.horizon->BuildInstanceBounds(false);
    // Raised after both meshes are named, so the dome and band of one build share a number.
    ++gSkyMeshCounter;
}

void DrawSkyDome() {
    if (!MeshesHeld()) return;
    BeginSkyDraw();
    DrawUnlit(gSky.dome);
    EndSkyDraw();
}

void DrawHorizonBand() {
    if (!MeshesHeld()) return;
    BeginSkyDraw();
    // The band's outer rings have zero alpha and need blending to fade; it is switched off again
    // before the states are restored.
    QueueRenderState(gfx::RsAlphaBlendEnable, 1);
    DrawUnlit(gSky.horizon);
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    EndSkyDraw();
}

void DrawSkyAndHorizon() {
    if (!MeshesHeld()) return;
    BeginSkyDraw();
    // Dome first: with no depth test the later draw wins, and the band has to blend over the
    // dome's colours.
    DrawUnlit(gSky.dome);
    QueueRenderState(gfx::RsAlphaBlendEnable, 1);
    DrawUnlit(gSky.horizon);
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    EndSkyDraw();
}

void ClearSkyMeshes() {
    gSky.dome = gSky.horizon = nullptr;
}

void ReleaseSkyMeshes() {
    // MeshesHeld guards the frees, so a pointer the cache has already dropped is not passed to
    // FreeMesh.
    if (MeshesHeld()) {
        FreeMesh(gSky.dome);
        FreeMesh(gSky.horizon);
    }
    ClearSkyMeshes();
}
