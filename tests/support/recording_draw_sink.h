// An interface drawing sink that records batches, quads, 3D triangles and blend changes.
#pragma once

#include <array>
#include <vector>

#include "interface/interface_draw_sink.h"

// Keeps what the interface draws in plain lists, so that a test can look at it afterwards. Quads
// gather in an open batch and triangles in an open 3D list; a flush copies either to the end of
// its list of finished batches, which keeps the drawing order. Blend changes go into a separate
// list, so their place among the batches is not kept.
struct RecordedInterfaceBatch {
    int textureState = -1;
    std::vector<std::array<InterfaceVertex, 4>> quads;
};

struct RecordedTriangle {
    std::array<std::array<float, 3>, 3> points;
    uint32_t colour;
};

class RecordingDrawSink : public InterfaceDrawSink {
public:
    std::vector<RecordedInterfaceBatch> batches;  // flushed batches, in order
    RecordedInterfaceBatch open;
    bool batchOpen = false;
    std::vector<std::vector<RecordedTriangle>> batches3D;
    std::vector<RecordedTriangle> open3D;
    std::vector<bool> blendChanges;

    void SetAlphaBlend(bool on) override { blendChanges.push_back(on); }
    void BeginBatch(int state) override {
        // Starting a batch drops any quads added since the last flush.
        open = RecordedInterfaceBatch{state, {}};
        batchOpen = true;
    }
    void AddQuad(const InterfaceVertex c[4]) override { open.quads.push_back({c[0], c[1], c[2], c[3]}); }
    int BatchVertexCount() const override { return static_cast<int>(open.quads.size() * 4); }
    void FlushBatch() override {
        batches.push_back(open);
        open = RecordedInterfaceBatch{};
        batchOpen = false;
    }
    void Begin3DBatch() override { open3D.clear(); }
    void Add3DTriangle(const float a[3], const float b[3], const float c[3], uint32_t colour) override {
        RecordedTriangle t;
        for (int i = 0; i < 3; ++i) {
            t.points[0][size_t(i)] = a[i];
            t.points[1][size_t(i)] = b[i];
            t.points[2][size_t(i)] = c[i];
        }
        t.colour = colour;
        open3D.push_back(t);
    }
    // The open list is emptied by Begin3DBatch, not here.
    void Flush3DBatch() override { batches3D.push_back(open3D); }
    size_t QuadCount() const {
        // Quads still in the open batch are not counted until it is flushed.
        size_t n = 0;
        for (const auto& b : batches) n += b.quads.size();
        return n;
    }
};
