/*
 * Normalises values given to a material's inputs and decides whether they count as a change.
 * StoreInputValue is the entry point: the internal type gives the number of components, then one
 * of the enumeration, rounding or clamping rules applies, and the result is compared with the
 * stored value.
 */
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace Procedural
{
int GetComponentCount(int internalType)
{
    // Types without numbers have no count: reading -1 of them as a byte length would copy or
    // compare a huge range.
    static const int kCounts[] = {1, 2, 3, 4, 1, 0, 0, 0, 2, 3, 4};
    return internalType >= 0 && internalType < 11 ? kCounts[internalType] : 0;
}

bool IsIntegerType(int internalType) { return internalType == 4 || (internalType >= 8 && internalType <= 10); }

// Bounds default to the largest finite floats, and stored or script values may be anything.
int32_t TruncateInputValue(float f)
{
    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(f))
        return 0;
    // INT_MAX has no exact float, so the test uses 2^31, the first value that no longer fits.
    if (f >= 2147483648.0f)
        return INT_MAX;
    if (f <= -2147483648.0f)
        return INT_MIN;
    return int(f);
}

namespace
{
int ToInt(float f) { return TruncateInputValue(f); }
} // namespace

StoreResult StoreInputValue(SubstanceInput& input, const SubstanceValue& given)
{
    const int count = GetComponentCount(input.internalType);
    if (input.type != kInputTypeTexture && count == 0)
        return kInputRefused;
    SubstanceValue v = given;
    if (input.type == kInputTypeEnum && !input.enumValues.empty())
    {
        // An unknown item falls back to the first one. This branch comes first, so such an input
        // is never clamped.
        const int32_t asked = ToInt(v.scalar[0]);
        const bool known = std::any_of(input.enumValues.begin(), input.enumValues.end(),
                                       [&](const SubstanceEnumItem& e) { return e.value == asked; });
        if (!known)
            v.scalar[0] = float(input.enumValues[0].value);
    }
    else if (!(input.flags & kInputClamp) && IsIntegerType(input.internalType))
    {
        for (int i = 0; i < count; ++i)
            v.scalar[i] = float(ToInt(v.scalar[i] + 0.5f));
    }
    else if (input.flags & kInputClamp)
    {
        for (int i = 0; i < count; ++i)
        {
            if (IsIntegerType(input.internalType))
            {
                // With a maximum of 7.9, a value of 9.2 becomes 9 and is then held to 7.
                int c = ToInt(v.scalar[i] + 0.5f);
                c = std::min(c, ToInt(input.maximum));
                c = std::max(c, ToInt(input.minimum)); // the lower bound wins when they cross
                v.scalar[i] = float(c);
            }
            else
                v.scalar[i] = std::min(std::max(v.scalar[i], input.minimum), input.maximum);
        }
    }

    if (input.type == kInputTypeTexture)
        input.value.texture = v.texture;
    else if (std::memcmp(input.value.scalar, v.scalar, sizeof(float) * size_t(count)) == 0)
        return kInputUnchanged;
    else
        std::memcpy(input.value.scalar, v.scalar, sizeof(float) * size_t(count));
    input.flags |= kInputChanged;
    return kInputStored;
}

bool IsAnimationDue(int updateRateMs, float lastTime, float time)
{
    // A clock that went back is due at once. At 40 ms after 1.0, the time must exceed 1.04.
    return updateRateMs >= 1 && (lastTime > time || lastTime + float(updateRateMs) / 1000.0f < time);
}
} // namespace Procedural
