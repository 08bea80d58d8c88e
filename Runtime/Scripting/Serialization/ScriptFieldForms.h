// Serialized forms of the engine value types and of the engine classes that wrap a native
// object, written once as transfer bodies so that every pass (stream write and read, swapped
// read, type tree, converting read) walks the same members in the same order with the same
// names. Include only from the serializer's .cpp files.
#pragma once

#include <cstring>
#include <type_traits>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Scripting/Serialization/ScriptFieldAccess.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"

// True when the pass byte-swaps what it reads.
template<class TransferFunction>
bool ScriptFieldReaderSwaps(const TransferFunction& transfer)
{
    if constexpr (std::is_same_v<TransferFunction, SwappedStreamReadTransfer>)
        return true;
    else if constexpr (std::is_same_v<TransferFunction, SafeReadTransfer>)
        return (transfer.GetFlags() & kSwapEndianess) != 0;
    else
        return false;
}

// Four colour bytes r, g, b, a stored as one "unsigned int" whose bytes keep their stored order
// in files of either byte order.
struct ScriptColor32Ref
{
    uint8_t* bytes;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t rgba;
        std::memcpy(&rgba, bytes, 4);
        if constexpr (std::is_same_v<TransferFunction, SafeReadTransfer>)
        {
            ConversionFunction conversion = nullptr;
            int found = transfer.FindField("rgba", "unsigned int", &conversion, 0);
            if (found == 0)
                return;
            if (found > 0)
                transfer.ReadCurrentValue(rgba);
            else if (conversion != nullptr)
                conversion(&rgba, transfer);
            transfer.EndField();
        }
        else
            transfer.Transfer(rgba, "rgba", kHideInEditorMask);
        if constexpr (TransferFunction::IsReading())
        {
            if (ScriptFieldReaderSwaps(transfer))
                rgba = __builtin_bswap32(rgba);
            std::memcpy(bytes, &rgba, 4);
        }
    }
};

// Three floats as a "Vector3f" node (the members of Bounds).
struct ScriptVector3Ref
{
    float* v;
    static const char* GetTypeString() { return "Vector3f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v[0], "x");
        transfer.Transfer(v[1], "y");
        transfer.Transfer(v[2], "z");
    }
};

// Type name, node meta flags and version of a value kind's node.
struct ScriptValueTypeNode
{
    const char* typeName;
    uint32_t nodeFlags;
    int16_t version;
};
ScriptValueTypeNode GetScriptValueTypeNode(int32_t kind);
// The per-kind name of a field's type-tree node (primitives, strings and value types), "" else.
const char* ScriptFieldTypeName(int32_t kind);

extern const char* const kScriptMatrixMemberNames[16];

// The members of an engine value type in managed memory at `data`, by the pass.
template<class TransferFunction>
void TransferScriptValueMembers(TransferFunction& transfer, int32_t kind, uint8_t* data)
{
    float* f = reinterpret_cast<float*>(data);
    switch (kind)
    {
        case kScriptFieldVector2:
            transfer.Transfer(f[0], "x");
            transfer.Transfer(f[1], "y");
            break;
        case kScriptFieldVector3:
            transfer.Transfer(f[0], "x");
            transfer.Transfer(f[1], "y");
            transfer.Transfer(f[2], "z");
            break;
        case kScriptFieldVector4:
        case kScriptFieldQuaternion:
            transfer.Transfer(f[0], "x");
            transfer.Transfer(f[1], "y");
            transfer.Transfer(f[2], "z");
            transfer.Transfer(f[3], "w");
            break;
        case kScriptFieldRect:
            transfer.Transfer(f[0], "x");
            transfer.Transfer(f[1], "y");
            transfer.Transfer(f[2], "width");
            transfer.Transfer(f[3], "height");
            break;
        case kScriptFieldMatrix4x4:
            // Row by row; the managed matrix is column-major (row R, column C at C * 4 + R).
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    transfer.Transfer(f[c * 4 + r], kScriptMatrixMemberNames[r * 4 + c]);
            break;
        case kScriptFieldBounds:
        {
            ScriptVector3Ref center = {f};
            ScriptVector3Ref extent = {f + 3};
            transfer.Transfer(center, "m_Center", kIgnoreWithInspectorUndo);
            transfer.Transfer(extent, "m_Extent", kIgnoreWithInspectorUndo);
            break;
        }
        case kScriptFieldColor:
            transfer.Transfer(f[0], "r", kHideInEditorMask);
            transfer.Transfer(f[1], "g", kHideInEditorMask);
            transfer.Transfer(f[2], "b", kHideInEditorMask);
            transfer.Transfer(f[3], "a", kHideInEditorMask);
            break;
        case kScriptFieldColor32:
        {
            ScriptColor32Ref color = {data};
            color.Transfer(transfer);
            break;
        }
        case kScriptFieldLayerMask:
        {
            uint32_t& bits = *reinterpret_cast<uint32_t*>(data);
            transfer.SetVersion(2);
            transfer.Transfer(bits, "m_Bits", kHideInEditorMask | 0x400000);
            break;
        }
        default:
            break;
    }
}

// Native forms behind the managed wrapping classes (the temporaries every pass works on).
struct ScriptGradientRef
{
    Gradient* gradient;
    static const char* GetTypeString() { return "GradientNEW"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kKeys[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimes[8] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimes[8] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
        Gradient& g = *gradient;
        for (int i = 0; i < 8; ++i)
        {
            ScriptColor32Ref key = {&g.m_Keys[i].r};
            transfer.Transfer(key, kKeys[i], kHideInEditorMask);
        }
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(g.m_ColorTimes[i], kColorTimes[i], kHideInEditorMask);
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(g.m_AlphaTimes[i], kAlphaTimes[i], kHideInEditorMask);
        transfer.Transfer(g.m_NumColorKeys, "m_NumColorKeys", kHideInEditorMask);
        transfer.Transfer(g.m_NumAlphaKeys, "m_NumAlphaKeys", kHideInEditorMask);
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            g.ValidateKeyCounts();
    }
};

// A script AnimationCurve's form: the keys, the wrap modes and the rotation order.
struct ScriptCurveForm
{
    dynamic_array<Keyframe> keys{kMemTempAlloc};
    int32_t preInfinity = kScriptCurveDefaultInfinity;
    int32_t postInfinity = kScriptCurveDefaultInfinity;
    int32_t rotationOrder = kScriptCurveDefaultRotationOrder;

    static const char* GetTypeString() { return "AnimationCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(keys, "m_Curve", kHideInEditorMask);
        transfer.Transfer(preInfinity, "m_PreInfinity", kHideInEditorMask);
        transfer.Transfer(postInfinity, "m_PostInfinity", kHideInEditorMask);
        transfer.Transfer(rotationOrder, "m_RotationOrder", kHideInEditorMask);
    }
    void FromNative(const AnimationCurve& curve)
    {
        keys.assign(curve.GetKeys().begin(), curve.GetKeys().end());
        preInfinity = curve.GetPreInfinity();
        postInfinity = curve.GetPostInfinity();
        rotationOrder = curve.GetRotationOrder();
    }
    // The native curve's evaluation cache is reset.
    void ToNative(AnimationCurve& curve) const
    {
        curve.Assign(keys.begin(), keys.end());
        curve.SetPreInfinity(preInfinity);
        curve.SetPostInfinity(postInfinity);
        curve.SetRotationOrder(rotationOrder);
    }
};

struct ScriptRectOffsetForm
{
    ScriptRectOffset value;
    static const char* GetTypeString() { return "RectOffset"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value.left, "m_Left");
        transfer.Transfer(value.right, "m_Right");
        transfer.Transfer(value.top, "m_Top");
        transfer.Transfer(value.bottom, "m_Bottom");
    }
};

// Copies between a managed wrapping object's native object and a native value.
void CopyCurveFromManaged(RtObject* managed, ScriptCurveForm& form);
void CopyCurveToManaged(const ScriptCurveForm& form, RtObject* managed);
void CopyGradientFromManaged(RtObject* managed, Gradient& gradient);
void CopyGradientToManaged(const Gradient& gradient, RtObject* managed);
void CopyRectOffsetFromManaged(RtObject* managed, ScriptRectOffset& value);
void CopyRectOffsetToManaged(const ScriptRectOffset& value, RtObject* managed);
