// Building the 3x3 matrix that places one copy of the brush.
//
// Points are row vectors, [x y 1] x M, translation in row 2. Every builder
// multiplies its step onto the right (M = M x E), so the first builder called
// is the first step applied to a point. Angles are in degrees; positions and
// centres in pixels of the caller's raster.
//
// The renderers build each copy's output-to-brush matrix with, in order:
//   SetIdentityMatrix(M)
//   TranslateMatrix(M, X, Y, 0, 0)          the copy's position
//   RotateMatrix(M, in_data, theta, 0, 0)   its rotation
//   ScaleMatrix(M, k, k, 0, 0)              its inverse scale (brush px per output px)
//   TranslateMatrix(M, -(ax + w/2), -(ay + h/2), 0, 0)   the brush's anchor
#pragma once

#include "hostapi/HostEffect.h"

void SetIdentityMatrix(PF_FloatMatrix* M);

/// True when every entry of `m` is finite: a matrix built from a NaN or an
/// infinity places nothing that can be drawn.
bool FiniteMatrix(const PF_FloatMatrix& m);

/// Appends a translation by (-x, -y). The last two arguments are not read.
/// Always PF_Err_NONE.
PF_Err TranslateMatrix(PF_FloatMatrix* M, double x, double y, double unused1, double unused2);

/// Appends a scale by (sx, sy) about (cx, cy), unless sx and sy are both
/// exactly 1. Always PF_Err_NONE.
PF_Err ScaleMatrix(PF_FloatMatrix* M, double sx, double sy, double cx, double cy);

/// Appends a rotation by -degrees about (cx, cy), with the host's sine and
/// cosine ("PF ANSI Suite" 1, acquired and released within the call). An
/// angle of exactly 0 changes nothing and acquires nothing. When the host
/// cannot give the suite, throws the integer PF_Err_BAD_CALLBACK_PARAM and M is
/// unchanged. Otherwise PF_Err_NONE.
PF_Err RotateMatrix(PF_FloatMatrix* M, PF_InData* in_data, double degrees, double cx, double cy);
