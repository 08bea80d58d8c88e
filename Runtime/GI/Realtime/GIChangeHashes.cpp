#include "Runtime/GI/Realtime/GIChangeHashes.h"

#include <cmath>

int32_t QuantiseForGI(float v)
{
    const double scaled = double(v) * 1000.0 + 0.5;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return int32_t(scaled);
}

Hash128 HashMatrixQuantised(const Matrix4x4f& m)
{
    int32_t q[16];
    for (int i = 0; i < 16; ++i)
        q[i] = QuantiseForGI(m[i]);
    return ComputeHash128(q, sizeof(q));
}

Hash128 HashVectorQuantised(const Vector3f& v)
{
    const int32_t q[3] = {QuantiseForGI(v.x), QuantiseForGI(v.y), QuantiseForGI(v.z)};
    return ComputeHash128(q, sizeof(q));
}
