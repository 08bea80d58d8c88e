// Serialized forms of the engine value types and of the engine classes that wrap a native
// object, written once as transfer bodies so that every pass (stream write and read, swapped
// read, type tree, converting read) walks the same members in the same order with the same
// names. Include only from the serializer's .cpp files (and the GUI module's style copy).
#pragma once

#include <cstring>
#include <string>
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

// A reference inside a style: an instance id in memory, (file id, path id) in a stream.
template<bool IsFont>
struct ScriptStyleReference
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return IsFont ? "PPtr<Font>" : "PPtr<Texture2D>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferReferenceIDs(transfer, instanceID);
    }
};

// A style state's text colour: four floats.
struct ScriptStyleColor
{
    float r = 0, g = 0, b = 0, a = 1;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r", kHideInEditorMask);
        transfer.Transfer(g, "g", kHideInEditorMask);
        transfer.Transfer(b, "b", kHideInEditorMask);
        transfer.Transfer(a, "a", kHideInEditorMask);
    }
};

struct ScriptStyleStateForm
{
    ScriptStyleReference<false> background;
    ScriptStyleColor textColor;
    static const char* GetTypeString() { return "GUIStyleState"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(background, "m_Background");
        transfer.Transfer(textColor, "m_TextColor", kIgnoreWithInspectorUndo);
    }
};

struct ScriptStyleVector2
{
    float x = 0, y = 0;
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

// A script GUIStyle's form: the immediate-mode GUI module's style record member by member, with
// a new record's defaults. The module copies its records to and from it (ScriptGUIStyleHooks).
struct ScriptGUIStyleForm
{
    enum { kStateCount = 8, kOffsetCount = 4 };
    std::string name;
    ScriptStyleStateForm states[kStateCount];
    ScriptRectOffsetForm offsets[kOffsetCount]; // border, margin, padding, overflow
    ScriptStyleReference<true> font;
    int32_t fontSize = 0;
    int32_t fontStyle = 0;
    int32_t alignment = 0;
    bool wordWrap = false;
    bool richText = true;
    int32_t clipping = 0;
    int32_t imagePosition = 0;
    ScriptStyleVector2 contentOffset;
    float fixedWidth = 0;
    float fixedHeight = 0;
    bool stretchWidth = true;
    bool stretchHeight = false;

    static const char* GetTypeString() { return "GUIStyle"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kStates[kStateCount] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                                         "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
        static const char* const kOffsets[kOffsetCount] = {"m_Border", "m_Margin", "m_Padding", "m_Overflow"};
        transfer.Transfer(name, "m_Name");
        transfer.Align();
        for (int i = 0; i < kStateCount; ++i)
            transfer.Transfer(states[i], kStates[i]);
        for (int i = 0; i < kOffsetCount; ++i)
            transfer.Transfer(offsets[i], kOffsets[i]);
        transfer.Transfer(font, "m_Font");
        transfer.Transfer(fontSize, "m_FontSize");
        transfer.Transfer(fontStyle, "m_FontStyle");
        transfer.Transfer(alignment, "m_Alignment");
        transfer.Transfer(wordWrap, "m_WordWrap");
        transfer.Transfer(richText, "m_RichText");
        transfer.Align();
        transfer.Transfer(clipping, "m_TextClipping");
        transfer.Transfer(imagePosition, "m_ImagePosition");
        transfer.Transfer(contentOffset, "m_ContentOffset", kIgnoreWithInspectorUndo);
        transfer.Transfer(fixedWidth, "m_FixedWidth");
        transfer.Transfer(fixedHeight, "m_FixedHeight");
        transfer.Transfer(stretchWidth, "m_StretchWidth");
        transfer.Transfer(stretchHeight, "m_StretchHeight");
        transfer.Align();
    }
};

// Copies between a managed wrapping object's native object and a native value.
void CopyCurveFromManaged(RtObject* managed, ScriptCurveForm& form);
void CopyCurveToManaged(const ScriptCurveForm& form, RtObject* managed);
void CopyGradientFromManaged(RtObject* managed, Gradient& gradient);
void CopyGradientToManaged(const Gradient& gradient, RtObject* managed);
void CopyRectOffsetFromManaged(RtObject* managed, ScriptRectOffset& value);
void CopyRectOffsetToManaged(const ScriptRectOffset& value, RtObject* managed);
// Through the immediate-mode GUI module's hooks; without them the form keeps its defaults and
// the managed style is left alone.
void CopyGUIStyleFromManaged(RtObject* managed, ScriptGUIStyleForm& form);
void CopyGUIStyleToManaged(const ScriptGUIStyleForm& form, RtObject* managed);
// Runs the style's "InternalOnAfterDeserialize" (its fonts and state wrappers follow the record).
void GUIStyleAfterDeserialize(RtObject* managed);
