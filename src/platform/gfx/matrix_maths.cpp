#include "platform/gfx/matrix_maths.h"

#include <cmath>

namespace gfx {

void MatrixPerspectiveFovLH(Matrix& out, float fovY, float aspect, float zNear, float zFar) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float zScale = zFar / (zFar - zNear);
    out = Matrix{};
    out.m[0][0] = yScale / aspect;
    out.m[1][1] = yScale;
    out.m[2][2] = zScale;
    out.m[2][3] = 1.0f;
    out.m[3][2] = -zNear * zScale;
    out.m[3][3] = 0.0f;
}

void MatrixOrthoLH(Matrix& out, float width, float height, float zNear, float zFar) {
    out = Matrix{};
    out.m[0][0] = 2.0f / width;
    out.m[1][1] = 2.0f / height;
    out.m[2][2] = 1.0f / (zFar - zNear);
    out.m[3][2] = zNear / (zNear - zFar);
}

namespace {

// Determinant of the 3 x 3 minor of a that leaves out row r and column c.
double Minor(const double a[4][4], int r, int c) {
    int rows[3], cols[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != r) rows[n++] = i;
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != c) cols[n++] = i;
    auto at = [&](int i, int j) { return a[rows[i]][cols[j]]; };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

}  // namespace

bool MatrixInverse(Matrix& out, const Matrix& m) {
    // Cofactors in double precision: the engine inverts camera and object placements whose translations are
    // large next to their rotations.
    double a[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m.m[r][c];
    double cofactor[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) cofactor[r][c] = ((r + c) % 2 ? -1.0 : 1.0) * Minor(a, r, c);
    double det = 0;
    for (int c = 0; c < 4; ++c) det += a[0][c] * cofactor[0][c];
    if (det == 0.0 || !std::isfinite(det)) return false;
    Matrix result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            result.m[r][c] = float(cofactor[c][r] / det);
            if (!std::isfinite(result.m[r][c])) return false;  // beyond float range
        }
    out = result;
    return true;
}

}  // namespace gfx
