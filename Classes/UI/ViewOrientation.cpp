/*
 * Maps orientation codes to rotations and applies a rotation to a code. Both directions must
 * agree: 3 is +90 degrees from 1 in the switch and in the tables.
 */
#include "Classes/UI/ViewOrientation.h"

#include <cmath>

#include "Runtime/Core/Log/LogReport.h"

namespace ViewOrientation
{
CGAffineTransform TransformFor(int orientation)
{
    switch (orientation)
    {
    case 2: return CGAffineTransform::Rotation(M_PI);
    case 3: return CGAffineTransform::Rotation(M_PI / 2);
    case 4: return CGAffineTransform::Rotation(-M_PI / 2);
    default: return CGAffineTransform();
    }
}

CGAffineTransform TransformBetween(int from, int to) { return TransformFor(from).Inverted().Then(TransformFor(to)); }

int AfterTransform(int o, const CGAffineTransform& t)
{
    // Rounding to whole degrees absorbs floating-point error, so 89.9999999 still matches 90.
    const long angle = std::lround(std::atan2(t.b, t.a) * 57.29577951308232);
    if (angle == 0)
        return o;
    if (o < 1 || o > 4)
    {
        PrintfConsole("rotation unhandled: %ld\n", angle);
        return o;
    }
    // Indexed by code; slot 0 is filler, and the range check above keeps the index within 1 to 4.
    static const int kHalfTurn[5] = {0, 2, 1, 4, 3};
    static const int kQuarter[5] = {0, 3, 4, 2, 1};
    static const int kMinusQuarter[5] = {0, 4, 3, 1, 2};
    // atan2 can return a half turn with either sign.
    if (angle == 180 || angle == -180)
        return kHalfTurn[o];
    if (angle == 90)
        return kQuarter[o];
    if (angle == -90)
        return kMinusQuarter[o];
    PrintfConsole("rotation unhandled: %ld\n", angle);
    return o;
}
}
