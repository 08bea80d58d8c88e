// The stored form of procedural materials and their inputs.
#include <cstring>
#include <vector>

#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"

namespace Procedural
{
namespace
{
// Counts read from a stream are bounded so that a corrupt one cannot allocate without limit.
size_t Bounded(int32_t count, size_t limit) { return count < 0 || size_t(count) > limit ? 0 : size_t(count); }
// These limits reject rather than cut: 1024 textures are read as 1024, while a count of 1025 or -1
// becomes 0 and leaves the list empty.
constexpr size_t kMaxTextures = 1024, kMaxInputs = 4096, kMaxEnumItems = 65536;

// "m_FileID" then "m_PathID": the id travels as the path.
struct StoredRef
{
    int32_t fileID = 0;
    int64_t pathID = 0;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fileID, "m_FileID");
        transfer.Transfer(pathID, "m_PathID");
    }
};

template<class TransferFunction> void TransferRef(TransferFunction& transfer, int32_t& id, const char* name)
{
    // Writing puts 0 as the file id; reading takes the file id from the stream but keeps just the
    // path id, narrowed to 32 bits.
    StoredRef ref{0, id};
    transfer.Transfer(ref, name);
    if constexpr (TransferFunction::IsReading())
        id = int32_t(ref.pathID);
}

// "SubstanceEnumItem": its text carries no alignment in the stream.
struct StoredEnumItem
{
    // Points into the enumValues being transferred, so it must be set before Transfer and that
    // vector must not be resized meanwhile.
    SubstanceEnumItem* item = nullptr;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(item->value, "value");
        // Going through a vector of char uses the array form of transfer instead of the string
        // form, which is what keeps the bytes as the stream expects them.
        std::vector<char> text(item->text.begin(), item->text.end());
        transfer.Transfer(text, "text");
        if constexpr (TransferFunction::IsReading())
            item->text.assign(text.begin(), text.end());
    }
};

struct StoredInput
{
    SubstanceInput* input = nullptr;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        SubstanceInput& in = *input;
        transfer.Transfer(in.name, "name");
        transfer.Transfer(in.label, "label");
        transfer.Transfer(in.group, "group");
        transfer.Transfer(in.visibleIf, "visibleIf");
        transfer.Transfer(in.type, "type");
        // All four scalars are in the stream whatever the input's type, and under one name, so
        // their order alone tells them apart.
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(in.value.scalar[i], "scalar");
        TransferRef(transfer, in.value.texture, "texture");
        transfer.Transfer(in.internalType, "internalType");
        transfer.Transfer(in.internalIndex, "internalIndex");
        transfer.Transfer(in.internalIdentifier, "internalIdentifier");
        transfer.Transfer(in.componentLabels, "componentLabels");
        transfer.Transfer(in.minimum, "minimum");
        transfer.Transfer(in.maximum, "maximum");
        transfer.Transfer(in.step, "step");
        transfer.Transfer(in.flags, "flags");
        // Whatever was stored, the hint bit ends up clear and the dirty bit set; the other flag
        // bits pass through.
        if constexpr (TransferFunction::IsReading())
            in.flags = (in.flags & ~uint32_t(kInputHint | kInputDirty)) | kInputDirty; // pushed on the first generation
        // A set cannot be transferred in place, so it travels as a vector: written in ascending
        // order, with duplicates collapsing when it is rebuilt on reading.
        std::vector<uint32_t> altered(in.alteredTexturesUID.begin(), in.alteredTexturesUID.end());
        transfer.Transfer(altered, "alteredTexturesUID");
        std::vector<StoredEnumItem> items(in.enumValues.size());
        int32_t count = int32_t(in.enumValues.size());
        transfer.Transfer(count, "size");
        if constexpr (TransferFunction::IsReading())
        {
            in.alteredTexturesUID = std::set<uint32_t>(altered.begin(), altered.end());
            // The list must have its stored size before the loop below, which reads into existing
            // items.
            in.enumValues.resize(Bounded(count, kMaxEnumItems));
        }
        for (SubstanceEnumItem& item : in.enumValues)
        {
            StoredEnumItem stored{&item};
            stored.Transfer(transfer);
        }
    }
};
} // namespace

// One body serves reading and writing, so the order of the calls is the stored layout; moving one
// makes existing data unreadable. Writing is not free of side effects: it can change flags and the
// prototype name of the object.
template<class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_GenerateMipmaps, "m_GenerateMipmaps");
    // The bool can leave the stream off its alignment; without this step the texture count would
    // be taken from the wrong position.
    transfer.Align();
    int32_t count = int32_t(m_Textures.size());
    transfer.Transfer(count, "size");
    if constexpr (TransferFunction::IsReading())
        m_Textures.resize(Bounded(count, kMaxTextures));
    for (int32_t& id : m_Textures)
        TransferRef(transfer, id, "data");
    transfer.Transfer(data.m_Flags, "m_Flags");
    if constexpr (TransferFunction::IsReading())
    {
        // The stored m_LoadingBehavior is transferred after this, so a value read there replaces
        // the one derived from the flag bit.
        data.m_LoadingBehavior = (data.m_Flags & kMaterialLoadingBehaviourBit) ? 1 : 0;
        data.m_Flags = (data.m_Flags & ~uint32_t(kMaterialLoadingBehaviourBit | kMaterialInputsChanged | kMaterialAll)) | kMaterialAll;
    }
    else
        data.m_Flags &= ~uint32_t(kMaterialInputsChanged); // written first, then cleared
    transfer.Transfer(data.m_LoadingBehavior, "m_LoadingBehavior");
    // The package reference only holds its place in the stream: 0 is written, and the value read
    // is dropped.
    int32_t package = 0;
    TransferRef(transfer, package, "m_SubstancePackage");
    count = int32_t(data.m_Inputs.size());
    transfer.Transfer(count, "size");
    if constexpr (TransferFunction::IsReading())
        data.m_Inputs.resize(Bounded(count, kMaxInputs));
    for (SubstanceInput& in : data.m_Inputs)
    {
        StoredInput stored{&in};
        stored.Transfer(transfer);
    }
    transfer.Transfer(data.m_PrototypeName, "m_PrototypeName");
    // Runs in both directions, after the name's own transfer: writing an empty name stores it
    // empty and fills in just the object in memory. m_Name must already be set by now.
    if (data.m_PrototypeName.empty())
        data.m_PrototypeName = m_Name;
    transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
    for (uint8_t& b : data.m_Hash)
        transfer.Transfer(b, "bytes");
}

// The template's body is visible only in this source file, so each stream type needs its
// instantiation here or its callers fail to link.
template void ProceduralMaterial::Transfer(StreamReadTransfer&);
template void ProceduralMaterial::Transfer(SwappedStreamReadTransfer&);
template void ProceduralMaterial::Transfer(StreamWriteTransfer&);
template void ProceduralMaterial::Transfer(SwappedStreamWriteTransfer&);
} // namespace Procedural
