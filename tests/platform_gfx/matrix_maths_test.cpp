#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gfx/matrix_maths.h"

namespace gfx {
namespace {

Matrix Rows(std::initializer_list<float> values) {
    Matrix m;
    int i = 0;
    for (float v : values) m.m[i / 4][i % 4] = v, ++i;
    return m;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(a.m[i][k]) * b.m[k][j];
            r.m[i][j] = float(s);
        }
    return r;
}

// A row vector (x, y, z, 1) through m, divided by w.
void Project(const Matrix& m, float x, float y, float z, float out[3]) {
    float v[4];
    for (int c = 0; c < 4; ++c) v[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    for (int c = 0; c < 3; ++c) out[c] = v[c] / v[3];
}

void ExpectNear(const Matrix& got, const Matrix& want, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], tolerance) << "[" << r << "][" << c << "]";
}

TEST(MatrixMaths, PerspectiveProjections) {
    struct Case {
        float fov, aspect, zn, zf;
        Matrix want;
    } cases[] = {
        // A quarter turn: the half angle's cotangent is 1.
        {1.5707964f, 1, 1, 101, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0})},
        {1.5707964f, 2, 0.5f, 10.5f, Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.05f, 1, 0, 0, -0.525f, 0})},
        // One radian, near 0: depth is 1 everywhere but at the eye.
        {1, 1, 0, 1, Rows({1.8304877f, 0, 0, 0, 0, 1.8304877f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        Matrix m = Rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        MatrixPerspectiveFovLH(m, c.fov, c.aspect, c.zn, c.zf);
        ExpectNear(m, c.want, 2e-6f);
    }
    // Near and far planes map to depth 0 and 1; the top of the view cone to y = 1.
    Matrix m;
    MatrixPerspectiveFovLH(m, 1.0f, 1.5f, 2, 50);
    float p[3];
    Project(m, 0, 0, 2, p);
    EXPECT_NEAR(p[2], 0, 1e-6f);
    Project(m, 0, 0, 50, p);
    EXPECT_NEAR(p[2], 1, 1e-6f);
    Project(m, 0, 10 * std::tan(0.5f), 10, p);
    EXPECT_NEAR(p[1], 1, 1e-5f);
    Project(m, 1.5f * 10 * std::tan(0.5f), 0, 10, p);
    EXPECT_NEAR(p[0], 1, 1e-5f);
}

TEST(MatrixMaths, OrthographicProjections) {
    Matrix m;
    MatrixOrthoLH(m, 4, 2, 1, 11);
    ExpectNear(m, Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1}), 1e-7f);
    float p[3];
    Project(m, 2, -1, 1, p);
    EXPECT_NEAR(p[0], 1, 1e-7f);
    EXPECT_NEAR(p[1], -1, 1e-7f);
    EXPECT_NEAR(p[2], 0, 1e-7f);
    Project(m, 0, 0, 11, p);
    EXPECT_NEAR(p[2], 1, 1e-6f);
}

TEST(MatrixMaths, InverseOfKnownMatrices) {
    struct Case {
        Matrix m, inverse;
    } cases[] = {
        {Matrix{}, Matrix{}},
        // Scale then translate, the placement of an object.
        {Rows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1}),
         Rows({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1})},
        // A quarter turn about y.
        {Rows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}),
         Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1})},
        // A general matrix with determinant 1 and an integer inverse.
        {Rows({1, 2, 0, 0, 0, 1, 3, 0, 0, 0, 1, 4, 0, 0, 0, 1}),
         Rows({1, -2, 6, -24, 0, 1, -3, 12, 0, 0, 1, -4, 0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        Matrix out = Rows({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
        ASSERT_TRUE(MatrixInverse(out, c.m));
        ExpectNear(out, c.inverse, 1e-6f);
        ExpectNear(Multiply(c.m, out), Matrix{}, 1e-6f);
    }
    // The inverse of a projection takes projected points back.
    Matrix proj, inv;
    MatrixPerspectiveFovLH(proj, 1.2f, 1.25f, 0.5f, 400);
    ASSERT_TRUE(MatrixInverse(inv, proj));
    ExpectNear(Multiply(inv, proj), Matrix{}, 1e-5f);
    // In place.
    Matrix m = Rows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1});
    ASSERT_TRUE(MatrixInverse(m, m));
    EXPECT_FLOAT_EQ(m.m[3][2], -0.375f);
}

TEST(MatrixMaths, SingularMatrixLeavesOutputUnchanged) {
    const float nan = std::nanf("");
    const Matrix singular[] = {
        Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}),  // two rows in proportion
        Rows({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),  // a zero row
        Rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        Rows({nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
        // Invertible in double, but the inverse overflows float.
        Rows({1e-39f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
    };
    for (const Matrix& s : singular) {
        Matrix out = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        const Matrix before = out;
        EXPECT_FALSE(MatrixInverse(out, s));
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
}

}  // namespace
}  // namespace gfx
