#pragma once

// Built-in keyword indices of the shadow variants: the fixed first entries of the keyword map,
// shared by the forward loop's shadow keywords and the shadow arithmetic.
enum ShadowKeyword
{
    kKeywordShadowsOff = 5,
    kKeywordShadowsDepth = 6,
    kKeywordShadowsScreen = 7,
    kKeywordShadowsCube = 8,
    kKeywordShadowsSoft = 9,
    kKeywordShadowsSplitSpheres = 10,
    kKeywordShadowsNative = 11,
    kKeywordShadowsSingleCascade = 12,
};
