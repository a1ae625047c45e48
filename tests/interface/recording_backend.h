// A text backend that records every call: textures, batches, vertices and quads.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "interface/text_backend.h"

struct RecordedVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};

// One 2D batch as it stood when flushed. The four numbers of a quad are indexes into this batch's
// own vertices, not into a list shared by all batches.
struct RecordedBatch {
    int material;
    std::vector<RecordedVertex> vertices;
    std::vector<std::array<int, 4>> quads;
};

struct RecordedVertex3D {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct RecordedBatch3D {
    int material;
    bool inCameraSpace;  // drawn between BeginCameraSpace and EndCameraSpace
    std::vector<RecordedVertex3D> vertices;
    std::vector<std::array<int, 4>> quads;
};

// Stands in for the graphics device so tests can inspect what the text code sends. Material
// numbers it hands out are indexes into textures, and vertices gather in an open batch that
// reaches the public lists at its flush.
class RecordingBackend : public TextBackend {
public:
    struct Texture {
        std::string name;
        std::vector<uint32_t> pixels;
        int width, height;
    };
    std::vector<Texture> textures;
    std::vector<RecordedBatch> batches;  // drawn batches, in order
    std::vector<RecordedBatch3D> batches3D;
    bool inCameraSpace = false;
    int cameraSpaceEnds = 0;
    // Set by a test to make texture creation fail, so that callers' handling of NoTextMaterial can
    // be exercised.
    bool failTextures = false;
    int blendChanges = 0;

    int CreateAlphaTexture(const char* name, const uint32_t* pixels, int width, int height, int) override {
        if (failTextures) return NoTextMaterial;
        // The pixels are copied, so the caller may reuse its buffer right after the call.
        textures.push_back({name, std::vector<uint32_t>(pixels, pixels + size_t(width) * height), width, height});
        return int(textures.size()) - 1;
    }
    bool UpdateTextureBlock(int material, int x, int y, const uint32_t* pixels, int width, int height) override {
        if (material < 0 || material >= int(textures.size())) return false;
        Texture& t = textures[size_t(material)];
        // Pixels past the right or bottom edge are dropped, while the source still advances by the
        // full block width per row.
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                if (x + c < t.width && y + r < t.height)
                    t.pixels[size_t((y + r) * t.width + x + c)] = pixels[size_t(r * width + c)];
        return true;
    }
    // Nothing is removed: erasing an entry would shift the material numbers of the later textures.
    void ReleaseTexture(int) override {}
    void Begin2DBatch(int material) override {
        open_ = RecordedBatch{material, {}, {}};
    }
    int Add2DVertex(float x, float y, uint32_t colour, float u, float v) override {
        open_.vertices.push_back({x, y, colour, u, v});
        return int(open_.vertices.size()) - 1;
    }
    void Add2DQuad(int a, int b, int c, int d) override { open_.quads.push_back({a, b, c, d}); }
    void Flush2DBatch() override {
        // Even an empty batch is recorded. The material stays in the open batch, but clearing the
        // vertices makes the next indexes start at 0 again.
        batches.push_back(open_);
        open_.vertices.clear();
        open_.quads.clear();
    }
    void BeginCameraSpace() override { inCameraSpace = true; }
    void EndCameraSpace() override {
        inCameraSpace = false;
        ++cameraSpaceEnds;
    }
    // The camera space flag is taken here, at the start of the batch, so a later change does not
    // affect it.
    void Begin3DBatch(int material) override { open3D_ = RecordedBatch3D{material, inCameraSpace, {}, {}}; }
    int Add3DVertex(float x, float y, float z, uint32_t colour, float u, float v) override {
        open3D_.vertices.push_back({x, y, z, colour, u, v});
        return int(open3D_.vertices.size()) - 1;
    }
    void Add3DQuad(int a, int b, int c, int d) override { open3D_.quads.push_back({a, b, c, d}); }
    void Flush3DBatch() override {
        batches3D.push_back(open3D_);
        open3D_.vertices.clear();
        open3D_.quads.clear();
    }
    void SetAlphaBlend(bool) override { ++blendChanges; }
    // Every name is found and gets the same number, far above the texture indexes a test reaches.
    int FindNamedMaterial(const char*) override { return 1000; }

private:
    RecordedBatch open_{};
    RecordedBatch3D open3D_{};
};
