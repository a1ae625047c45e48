// The interface drawing sink over the text backend of the graphics device.
#include "interface/interface_draw_sink.h"

#include "interface/text_backend.h"

InterfaceDrawSink* gInterfaceDrawSink = nullptr;

TextBackend* TextBackendDrawSink::Backend() const { return backend_ ? backend_ : gTextBackend; }

namespace {
constexpr const char* TextureNames[TextureStateCount] = {"BUTTALPHA", "SMLBALPHA", nullptr, "QZTFLAGSALPHA"};
}

void TextBackendDrawSink::SetAlphaBlend(bool on) {
    if (TextBackend* b = Backend()) b->SetAlphaBlend(on);
}

void TextBackendDrawSink::BeginBatch(int textureState) {
    vertices_ = 0;
    TextBackend* b = Backend();
    if (!b) return;
    const char* name = textureState >= 0 && textureState < TextureStateCount ? TextureNames[textureState] : nullptr;
    b->Begin2DBatch(name ? b->FindNamedMaterial(name) : NoTextMaterial);
}

void TextBackendDrawSink::AddQuad(const InterfaceVertex c[4]) {
    vertices_ += 4;
    TextBackend* b = Backend();
    if (!b) return;
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = b->Add2DVertex(c[i].x, c[i].y, c[i].colour, c[i].u, c[i].v);
    b->Add2DQuad(v[0], v[1], v[2], v[3]);
}

void TextBackendDrawSink::FlushBatch() {
    vertices_ = 0;
    if (TextBackend* b = Backend()) b->Flush2DBatch();
}

void TextBackendDrawSink::Begin3DBatch() {
    if (TextBackend* b = Backend()) b->Begin3DBatch(NoTextMaterial);
}

void TextBackendDrawSink::Add3DTriangle(const float a[3], const float b[3], const float c[3], uint32_t colour) {
    TextBackend* t = Backend();
    if (!t) return;
    const int i = t->Add3DVertex(a[0], a[1], a[2], colour, 0, 0);
    const int j = t->Add3DVertex(b[0], b[1], b[2], colour, 0, 0);
    const int k = t->Add3DVertex(c[0], c[1], c[2], colour, 0, 0);
    t->Add3DQuad(i, j, k, k);  // a quad with two corners in one point is the triangle
}

void TextBackendDrawSink::Flush3DBatch() {
    if (TextBackend* b = Backend()) b->Flush3DBatch();
}
