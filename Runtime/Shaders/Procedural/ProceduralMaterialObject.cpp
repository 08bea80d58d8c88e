#include "Runtime/Shaders/Procedural/ProceduralMaterialObject.h"

#include <type_traits>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SerializeTraits.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"

ZAVEL_IMPLEMENT_CLASS(ProceduralMaterial)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ProceduralMaterial)

namespace
{
using Procedural::SubstanceEnumItem;
using Procedural::SubstanceInput;

// A reference to a class this build has no object class for: same stored form as PPtr, its own
// type name.
template<const char* const& TypeName> struct StoredRef
{
    InstanceID* id = nullptr;
    static const char* GetTypeString() { return TypeName; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, *id); }
};
const char* const kTextureRefType = "PPtr<ProceduralTexture>";
const char* const kPackageRefType = "PPtr<SubstanceArchive>";
const char* const kTexture2DRefType = "PPtr<Texture2D>";

struct StoredTextureRef
{
    InstanceID id = 0;
    static const char* GetTypeString() { return kTextureRefType; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, id); }
};

template<class TransferFunction> constexpr bool kDescribesOrConverts =
    std::is_same_v<TransferFunction, TypeTreeTransfer> || TransferFunction::IsSafeReading();

struct StoredHash
{
    uint8_t (&bytes)[16];
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferHash128Bytes(bytes, transfer); }
};

struct StoredEnumItem
{
    SubstanceEnumItem item;
    static const char* GetTypeString() { return "SubstanceEnumItem"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(item.value, "value");
        if constexpr (kDescribesOrConverts<TransferFunction>)
            transfer.Transfer(item.text, "text"); // the type tree marks the text as a string
        else
        {
            // The stream keeps no alignment after the text.
            std::vector<char> text(item.text.begin(), item.text.end());
            transfer.Transfer(text, "text");
            if constexpr (TransferFunction::IsReading())
                item.text.assign(text.begin(), text.end());
        }
    }
};

struct StoredValue
{
    Procedural::SubstanceValue* value = nullptr;
    static const char* GetTypeString() { return "SubstanceValue"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[4] = {"scalar[0]", "scalar[1]", "scalar[2]", "scalar[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(value->scalar[i], kNames[i]);
        StoredRef<kTexture2DRefType> texture{&value->texture};
        transfer.Transfer(texture, "texture");
    }
};

struct StoredInput
{
    SubstanceInput input;
    static const char* GetTypeString() { return "SubstanceInput"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        SubstanceInput& in = input;
        if constexpr (TransferFunction::IsRemapping())
        {
            StoredRef<kTexture2DRefType> texture{&in.value.texture};
            transfer.Transfer(texture, "texture");
            return;
        }
        transfer.Transfer(in.name, "name");
        transfer.Transfer(in.label, "label");
        transfer.Transfer(in.group, "group");
        transfer.Transfer(in.visibleIf, "visibleIf");
        transfer.Transfer(in.type, "type");
        StoredValue value{&in.value};
        transfer.Transfer(value, "value");
        transfer.Transfer(in.internalType, "internalType");
        transfer.Transfer(in.internalIndex, "internalIndex");
        transfer.Transfer(in.internalIdentifier, "internalIdentifier");
        transfer.Transfer(in.componentLabels, "componentLabels");
        transfer.Transfer(in.minimum, "minimum");
        transfer.Transfer(in.maximum, "maximum");
        transfer.Transfer(in.step, "step");
        transfer.Transfer(in.flags, "flags");
        if constexpr (TransferFunction::IsReading())
            in.flags = (in.flags & ~uint32_t(Procedural::kInputHint | Procedural::kInputDirty)) | Procedural::kInputDirty;
        // Kept ascending, as a set is stored.
        std::vector<uint32_t> altered(in.alteredTexturesUID.begin(), in.alteredTexturesUID.end());
        transfer.Transfer(altered, "alteredTexturesUID");
        if constexpr (TransferFunction::IsReading())
            in.alteredTexturesUID = std::set<uint32_t>(altered.begin(), altered.end());
        std::vector<StoredEnumItem> items;
        if constexpr (!TransferFunction::IsReading())
            for (const SubstanceEnumItem& e : in.enumValues)
                items.push_back(StoredEnumItem{e});
        transfer.Transfer(items, "enumValues");
        if constexpr (TransferFunction::IsReading())
        {
            in.enumValues.clear();
            for (StoredEnumItem& e : items)
                in.enumValues.push_back(std::move(e.item));
        }
    }
};
} // namespace

ProceduralMaterial::ProceduralMaterial(MemLabelId label) : Super(label) {}

ProceduralMaterial::~ProceduralMaterial() = default;

template<class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    constexpr bool kReading = TransferFunction::IsReading();

    std::vector<StoredTextureRef> textures;
    for (InstanceID id : m_Textures)
        textures.push_back(StoredTextureRef{id});
    StoredRef<kPackageRefType> package{&m_SubstancePackage};
    std::vector<StoredInput> inputs;
    if constexpr (!kReading)
        for (const Procedural::SubstanceInput& in : m_Inputs)
            inputs.push_back(StoredInput{in});

    if constexpr (TransferFunction::IsRemapping())
    {
        for (StoredTextureRef& t : textures)
            transfer.Transfer(t, "data");
        transfer.Transfer(package, "m_SubstancePackage");
        for (StoredInput& in : inputs)
            in.Transfer(transfer);
    }
    else
    {
        if constexpr (TransferFunction::IsSafeReading())
        {
            m_GenerateMipmaps = true; // absent from old data
            if (transfer.StoredVersionAtMost(2))
            {
                int32_t maximumSize = m_Width;
                transfer.Transfer(maximumSize, "m_MaximumSize");
                m_Width = m_Height = maximumSize;
            }
            else
            {
                transfer.Transfer(m_Width, "m_Width");
                transfer.Transfer(m_Height, "m_Height");
            }
        }
        else
        {
            transfer.Transfer(m_Width, "m_Width");
            transfer.Transfer(m_Height, "m_Height");
        }
        transfer.Transfer(m_GenerateMipmaps, "m_GenerateMipmaps");
        transfer.Align();
        transfer.Transfer(textures, "m_Textures");
        transfer.Transfer(m_Flags, "m_Flags");
        if constexpr (kReading)
        {
            m_LoadingBehavior = (m_Flags & Procedural::kMaterialLoadingBehaviourBit) ? 1 : 0;
            m_Flags = (m_Flags & ~uint32_t(Procedural::kMaterialLoadingBehaviourBit | Procedural::kMaterialInputsChanged |
                                           Procedural::kMaterialAll)) |
                      Procedural::kMaterialAll;
        }
        else
            m_Flags &= ~uint32_t(Procedural::kMaterialInputsChanged); // written first, then cleared
        transfer.Transfer(m_LoadingBehavior, "m_LoadingBehavior");
        transfer.Transfer(package, "m_SubstancePackage");
        transfer.Transfer(inputs, "m_Inputs");
        transfer.Transfer(m_PrototypeName, "m_PrototypeName");
        if (m_PrototypeName.empty())
            m_PrototypeName = GetName();
        transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
        StoredHash hash{m_Hash};
        transfer.Transfer(hash, "m_Hash");
    }

    if constexpr (kReading || TransferFunction::IsRemapping())
    {
        m_Textures.clear();
        for (const StoredTextureRef& t : textures)
            m_Textures.push_back(t.id);
    }
    if constexpr (kReading)
    {
        m_Inputs.clear();
        for (StoredInput& in : inputs)
            m_Inputs.push_back(std::move(in.input));
    }
    else if constexpr (TransferFunction::IsRemapping())
        for (size_t i = 0; i < inputs.size(); ++i)
            m_Inputs[i].value.texture = inputs[i].input.value.texture;
}

void ProceduralMaterial::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Built here, on the main thread: the generation side keeps its materials in a registry of
    // its own.
    m_Generation = std::make_unique<Procedural::ProceduralMaterial>(GetName());
    Procedural::ProceduralMaterial& g = *m_Generation;
    g.m_Width = m_Width;
    g.m_Height = m_Height;
    g.m_GenerateMipmaps = m_GenerateMipmaps;
    g.m_Textures.assign(m_Textures.begin(), m_Textures.end());
    g.m_AnimationUpdateRate = m_AnimationUpdateRate;
    g.data.m_Flags = m_Flags;
    g.data.m_LoadingBehavior = m_LoadingBehavior;
    g.data.m_Inputs = m_Inputs;
    g.data.m_PrototypeName = m_PrototypeName;
    std::copy(std::begin(m_Hash), std::end(m_Hash), std::begin(g.data.m_Hash));
    g.drawingMaterial = &GetCore();
    g.Activate();
}
