// Reading and writing path preview files.
#include "screens/path_preview.h"

#include <cmath>

#include "core/binary_stream.h"

// The path is a closed loop: the modulo joins the last node to the first. Two nodes 65536 apart in
// x are 1 metre apart and give 2, there and back; fewer than two nodes give 0.
double PathPreviewLength(const std::vector<PathPreviewNode>& nodes) {
    double length = 0;
    const size_t n = nodes.size();
    for (size_t i = 0; i < n && n > 1; ++i) {
        const PathPreviewNode& a = nodes[i];
        const PathPreviewNode& b = nodes[(i + 1) % n];
        // Widening to double before subtracting avoids overflow between distant 32-bit
        // coordinates.
        const double dx = (double(b.x) - a.x) / 65536.0, dy = (double(b.y) - a.y) / 65536.0,
                     dz = (double(b.z) - a.z) / 65536.0;
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return length;
}

bool ReadPathPreview(const char* path, PathPreview& out) {
    // Clearing the result first and filling it after the last check means a failed read leaves no
    // partial nodes.
    out = PathPreview{};
    BinaryStream s;
    int version = 0;
    if (s.OpenRead(nullptr, path, PathPreviewId, version, PathPreviewVersion, false) == false) return false;
    const int32_t count = s.ReadInt();
    const int32_t start = s.ReadInt();
    if (!s.Ok() || count < 0 || !s.CheckCount(uint32_t(count), PathPreviewMaxNodes, PathPreviewNodeBytes)) return false;
    std::vector<PathPreviewNode> nodes(static_cast<size_t>(count));
    for (PathPreviewNode& n : nodes) {
        n.x = s.ReadInt();
        n.y = s.ReadInt();
        n.z = s.ReadInt();
        n.dirX = s.ReadFloat();
        n.dirY = s.ReadFloat();
        // The three unused floats; with them a node takes the 40 bytes of PathPreviewNodeBytes.
        s.Skip(12);
        n.left = s.ReadFloat();
        n.right = s.ReadFloat();
    }
    if (!s.Ok()) return false;
    // A start node outside the list becomes 0, also when the list is empty.
    out.startNode = start >= 0 && start < count ? start : 0;
    out.nodes = std::move(nodes);
    out.length = PathPreviewLength(out.nodes);
    return true;
}

// The length is not stored, since ReadPathPreview works it out from the nodes.
bool WritePathPreview(const char* path, const PathPreview& preview) {
    BinaryStream s;
    if (!s.Create(nullptr, path, PathPreviewId, PathPreviewVersion)) return false;
    s.WriteInt(int32_t(preview.nodes.size()));
    s.WriteInt(preview.startNode);
    for (const PathPreviewNode& n : preview.nodes) {
        s.WriteInt(n.x);
        s.WriteInt(n.y);
        s.WriteInt(n.z);
        s.WriteFloat(n.dirX);
        s.WriteFloat(n.dirY);
        s.WriteFloat(0);
        s.WriteFloat(0);
        s.WriteFloat(0);
        s.WriteFloat(n.left);
        s.WriteFloat(n.right);
    }
    return s.Close();
}
