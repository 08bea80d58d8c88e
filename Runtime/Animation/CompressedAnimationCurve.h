// Compressed rotation curves: key times in hundredths of a second as unsigned deltas, rotations
// packed into 32 bits (largest component left out), slopes quantised to 6 bits. Only the stored
// form of a compressed clip; in memory a clip always holds plain rotation curves.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Animation/AnimationCurves.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/PackedBitVector.h"

// The packed streams share the stored layout compressed meshes use.
using PackedIntVector = PackedBitVectorInt;
using PackedQuatVector = PackedBitVectorQuat;
using PackedFloatVector = PackedBitVectorFloat;

struct CompressedAnimationCurve
{
    PackedIntVector m_Times;
    PackedQuatVector m_Values;
    PackedFloatVector m_Slopes;
    int32_t m_PreInfinity = 0;
    int32_t m_PostInfinity = 0;
    std::string m_Path;

    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Path, "m_Path");
        transfer.Transfer(m_Times, "m_Times");
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_Slopes, "m_Slopes");
        transfer.Transfer(m_PreInfinity, "m_PreInfinity");
        transfer.Transfer(m_PostInfinity, "m_PostInfinity");
    }
};

void CompressRotationCurve(const QuaternionCurve& source, CompressedAnimationCurve& destination);
// False (and the curve left without keys) when the stored counts and sizes disagree; data from a
// file is never trusted to fit the decoded key array.
bool DecompressRotationCurve(const CompressedAnimationCurve& source, QuaternionCurve& destination);
