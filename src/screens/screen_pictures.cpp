// Picture materials and their quads.
#include "screens/screen_pictures.h"

#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "platform/system/files.h"

// Loads named pictures as materials and draws each as one quad in its own 2D batch. The hook runs
// before the device and material checks, so it also sees quads that are never drawn.
void (*gPictureQuadHook)(const PictureQuad& quad) = nullptr;

Material* LoadScreenPicture(const char* name) {
    if (!Dev() || !name || !platform::IsSafeName(name)) return nullptr;
    Material* m = GetPictureMaterial(name);
    // A material without a texture is freed here, so callers get a textured picture or null.
    if (m && !m->texture) FreePictureMaterial(m);
    return m;
}

void FreeScreenPicture(Material*& picture) {
    if (picture) FreePictureMaterial(picture);
    // Nulling the caller's pointer makes a second call harmless.
    picture = nullptr;
}

void DrawPictureQuad(const PictureQuad& q) {
    if (gPictureQuadHook) gPictureQuadHook(q);
    if (!Dev() || !q.material) return;
    Begin2DBatch(const_cast<Material*>(q.material));
    // Corners go round from x0, y0 through x1, y0.
    const int a = Add2DVertex(q.x0, q.y0, q.u0, q.v0, q.colour);
    const int b = Add2DVertex(q.x1, q.y0, q.u1, q.v0, q.colour);
    const int c = Add2DVertex(q.x1, q.y1, q.u1, q.v1, q.colour);
    const int d = Add2DVertex(q.x0, q.y1, q.u0, q.v1, q.colour);
    Add2DQuad(a, b, c, d);
    Flush2DBatch();
}

Material* SignPicture() { return gBuiltIn.sign; }

void SetMenuBackground(const char* name) { SetBackgroundPicture(name); }
