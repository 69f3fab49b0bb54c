// Basic scalar and geometry types of the host's plug-in interface.
//
// Conventions stated once for the whole interface:
// - Integers are fixed width: A_long is 32-bit signed on every platform, A_u_long
//   32-bit unsigned (the string table's row index is the one exception, see
//   toolkit/StringTable.h).
// - Rectangles are half-open: a pixel (x, y) is inside when left <= x < right and
//   top <= y < bottom. The origin is the top-left pixel, y grows downwards.
// - Pixels are stored in straight (unpremultiplied) alpha, channel order A R G B.
//   8-bit channels run 0..255, 16-bit channels 0..32768 (not 65535).
// - PF_Fixed is 16.16 fixed point: 65536 is 1.0.
#pragma once

#include <cstdint>

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef int64_t A_longlong;
typedef uint64_t A_u_longlong;
typedef double A_FpLong;
typedef float A_FpShort;
typedef A_long A_Err;

typedef A_long PF_Err;
typedef A_long PF_Fixed;
typedef A_u_char PF_Boolean;
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef A_long PF_ParamIndex;

/// A duration or instant: value / scale seconds.
struct A_Time {
    A_long value;
    A_u_long scale;
};

/// 4x4 matrix of doubles, mat[row][column]; row-vector convention (a point is
/// [x y z 1] x mat, translation in row 3).
struct A_Matrix4 {
    A_FpLong mat[4][4];
};

struct A_FloatPoint {
    A_FpLong x, y;
};

struct A_FloatPoint3 {
    A_FpLong x, y, z;
};

/// Half-open rectangle in pixels (32-bit edges).
struct PF_LRect {
    A_long left, top, right, bottom;
};
typedef PF_LRect PF_Rect;

struct PF_Point {
    A_long h, v;
};

/// A ratio num / den, used for downsampling factors and pixel aspect.
struct PF_RationalScale {
    A_long num;
    A_u_long den;
};

/// 3x3 matrix of doubles, mat[row][column]. Points are row vectors: (x, y) maps
/// to [x y 1] x mat; translation sits in row 2; column 2 stays (0, 0, 1).
struct PF_FloatMatrix {
    PF_FpLong mat[3][3];
};

/// Four-character code as the host stores it: first character most significant.
constexpr A_u_long QuilletFourCC(char a, char b, char c, char d)
{
    return (static_cast<A_u_long>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<A_u_long>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<A_u_long>(static_cast<unsigned char>(c)) << 8) |
           static_cast<A_u_long>(static_cast<unsigned char>(d));
}
