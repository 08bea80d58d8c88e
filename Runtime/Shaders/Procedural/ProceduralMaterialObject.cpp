/*
 * Links the engine's material and texture objects, which live in files, to the generation-side
 * objects that do the procedural work. Transfer moves the stored fields, and activation copies
 * them into a generation-side object that the engine object owns. Stored references are instance
 * ids while the generation side uses ids of its own, so activation translates the texture list
 * from one to the other. Either object may be activated first, because a texture's generation side
 * is made when first asked for. When the generation side needs new textures, it calls back into
 * the material, which creates engine objects and puts them in its stored list.
 */
#include "Runtime/Shaders/Procedural/ProceduralMaterialObject.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SerializeTraits.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"

ZAVEL_IMPLEMENT_CLASS(ProceduralMaterial)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ProceduralMaterial)
ZAVEL_IMPLEMENT_CLASS(ProceduralTexture)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ProceduralTexture)

namespace
{
using Procedural::SubstanceEnumItem;
using Procedural::SubstanceInput;

// A reference to a class this build has no object class for: same stored form as PPtr, its own
// type name.
template<const char* const& TypeName> struct StoredRef
{
    // Points at the owner's field, so a read or remap changes that field directly. It must be set
    // before Transfer, which dereferences it unchecked.
    InstanceID* id = nullptr;
    static const char* GetTypeString() { return TypeName; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, *id); }
};
// Named pointers are needed because StoredRef takes its type name as a reference template
// argument, which a string literal cannot supply.
const char* const kTextureRefType = "PPtr<ProceduralTexture>";
const char* const kPackageRefType = "PPtr<SubstanceArchive>";
const char* const kTexture2DRefType = "PPtr<Texture2D>";
const char* const kMaterialRefType = "PPtr<ProceduralMaterial>";

struct StoredTextureParameters
{
    // Pointers to the owner's four values, in the order width, height, mip levels, format. The
    // order has to match the names below, since only the position ties a value to its name.
    int32_t* fields[4];
    static const char* GetTypeString() { return "TextureParameters"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*fields[0], "width");
        transfer.Transfer(*fields[1], "height");
        transfer.Transfer(*fields[2], "mipLevels");
        transfer.Transfer(*fields[3], "textureFormat");
    }
};

// Holds the id by value, unlike StoredRef, so it can be a vector element that a read creates by
// default. The caller copies the ids back afterwards.
struct StoredTextureRef
{
    InstanceID id = 0;
    static const char* GetTypeString() { return kTextureRefType; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, id); }
};

// True for the type tree transfer and the safe reader, which must see a field's real type.
// StoredEnumItem uses it to choose how its text is passed.
template<class TransferFunction> constexpr bool kDescribesOrConverts =
    std::is_same_v<TransferFunction, TypeTreeTransfer> || TransferFunction::IsSafeReading();

struct StoredHash
{
    // Refers to the caller's 16 bytes, so a read lands in them without a copy back.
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
            // Same field name as in the branch above, so both describe one stored field. A read
            // fills the temporary characters, which are then copied into the item.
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
        // The components are four fields with names of their own, not one array, so the names are
        // part of the stored form and must stay as they are.
        static const char* const kNames[4] = {"scalar[0]", "scalar[1]", "scalar[2]", "scalar[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(value->scalar[i], kNames[i]);
        StoredRef<kTexture2DRefType> texture{&value->texture};
        transfer.Transfer(texture, "texture");
    }
};

struct StoredInput
{
    // A copy of the input, not a pointer: a read fills it and the material then moves it into
    // m_Inputs, and a remap changes only the copy until the material takes the texture id back.
    SubstanceInput input;
    static const char* GetTypeString() { return "SubstanceInput"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        SubstanceInput& in = input;
        // A remap only rewrites object references, and the image texture is the one reference an
        // input has. Everything else is skipped.
        if constexpr (TransferFunction::IsRemapping())
        {
            StoredRef<kTexture2DRefType> texture{&in.value.texture};
            transfer.Transfer(texture, "texture");
            return;
        }
        // The sequence of these calls is the stored layout, so moving, adding or removing one
        // changes how existing data is read.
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
        // Whatever the file held, the hint bit is dropped and the dirty bit set, so a freshly read
        // input counts as changed and its value is not taken as already pushed.
        if constexpr (TransferFunction::IsReading())
            in.flags = (in.flags & ~uint32_t(Procedural::kInputHint | Procedural::kInputDirty)) | Procedural::kInputDirty;
        // Kept ascending, as a set is stored.
        std::vector<uint32_t> altered(in.alteredTexturesUID.begin(), in.alteredTexturesUID.end());
        // A read goes back through a set, which sorts and removes duplicates: stored 7, 3, 7
        // becomes 3, 7.
        transfer.Transfer(altered, "alteredTexturesUID");
        if constexpr (TransferFunction::IsReading())
            in.alteredTexturesUID = std::set<uint32_t>(altered.begin(), altered.end());
        // Filled from the input for every transfer that is not a read. For a read it starts empty
        // and takes its length from the stored data.
        std::vector<StoredEnumItem> items;
        if constexpr (!TransferFunction::IsReading())
            for (const SubstanceEnumItem& e : in.enumValues)
                items.push_back(StoredEnumItem{e});
        transfer.Transfer(items, "enumValues");
        if constexpr (TransferFunction::IsReading())
        {
            // Without this, reading into an input that already has enum values would append to
            // them.
            in.enumValues.clear();
            for (StoredEnumItem& e : items)
                in.enumValues.push_back(std::move(e.item));
        }
    }
};
} // namespace

ProceduralMaterial::ProceduralMaterial(MemLabelId label) : Super(label) {}

// Defined here because m_Generation can only be deleted where its type is complete, which the
// includes above provide.
ProceduralMaterial::~ProceduralMaterial() = default;

// One body serves writing, reading, safe reading, remapping and type description. Textures and
// inputs pass through wrapper copies, so whatever a transfer changes in them has to be copied back
// at the end; the package reference is changed in place.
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

    // Remapping visits references only: the textures, the package, then the image texture of each
    // input. No other field is touched.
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
            // Set before the transfer below, so the default survives when the stored data has no
            // such field.
            m_GenerateMipmaps = true; // absent from old data
            if (transfer.StoredVersionAtMost(2))
            {
                // Version 2 and older stored one size for both sides: a stored 10 gives width 10
                // and height 10. Starting from m_Width keeps the current width for both when the
                // field is absent.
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
        // The flag above can leave the stream off its alignment, and the texture array must start
        // on it.
        transfer.Align();
        transfer.Transfer(textures, "m_Textures");
        transfer.Transfer(m_Flags, "m_Flags");
        if constexpr (kReading)
        {
            // The loading behaviour is first derived from its flag bit, then overwritten by its
            // own field below. Data without that field therefore keeps the derived value, 1 with
            // the bit set and 0 without. This has to run before the next statement clears the bit.
            m_LoadingBehavior = (m_Flags & Procedural::kMaterialLoadingBehaviourBit) ? 1 : 0;
            // Clears the loading and inputs-changed bits and sets every bit of kMaterialAll, so a
            // material that was just read needs all its outputs, whatever state it was saved in.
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
        // Runs after the transfer in each direction: a write stores an empty name as it is and
        // fills the member only afterwards, while a read replaces the empty name at once.
        if (m_PrototypeName.empty())
            m_PrototypeName = GetName();
        transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
        StoredHash hash{m_Hash};
        transfer.Transfer(hash, "m_Hash");
    }

    if constexpr (kReading || TransferFunction::IsRemapping())
    {
        // Rebuilt in stored order, since a texture's position in the list says which output it
        // belongs to.
        m_Textures.clear();
        for (const StoredTextureRef& t : textures)
            m_Textures.push_back(t.id);
    }
    // A read replaces the inputs as a whole. A remap built its copies one for one from m_Inputs,
    // so the indices match, and only the texture ids go back while names, values and flags stay as
    // they were.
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
    // Everything below is copied, so later changes on the generation side do not reach the stored
    // fields. A repeated activation replaces the generation side with one that has a new id.
    Procedural::ProceduralMaterial& g = *m_Generation;
    g.m_Width = m_Width;
    g.m_Height = m_Height;
    g.m_GenerateMipmaps = m_GenerateMipmaps;
    // The generation side knows textures by the ids of their generation sides.
    g.m_Textures.clear();
    // Asking for a texture's generation side creates it when the texture has not been activated
    // yet, so the load order of materials and textures does not matter.
    for (InstanceID id : m_Textures)
    {
        ::ProceduralTexture* texture = PPtr<::ProceduralTexture>(id).Get();
        // A missing texture still takes a place, as 0, so later entries keep their output
        // positions. For one that exists, the owner is overwritten, not just set when empty, so
        // the material activated last owns a shared texture.
        g.m_Textures.push_back(texture != nullptr ? texture->GetGenerationTexture().GetID() : 0);
        if (texture != nullptr)
            texture->GetGenerationTexture().materialID = g.GetID();
    }
    g.m_AnimationUpdateRate = m_AnimationUpdateRate;
    g.data.m_Flags = m_Flags;
    g.data.m_LoadingBehavior = m_LoadingBehavior;
    g.data.m_Inputs = m_Inputs;
    g.data.m_PrototypeName = m_PrototypeName;
    std::copy(std::begin(m_Hash), std::end(m_Hash), std::begin(g.data.m_Hash));
    // Image inputs name textures by instance id; one that is gone is dropped at activation.
    g.textureExists = [](int32_t id) { return PPtr<Texture>(id).Get() != nullptr; };
    g.drawingMaterial = &GetCore();
    // Capturing this is valid because the callback belongs to an object this one owns. CloneFrom
    // installs a new callback for the same reason.
    g.createTextureObject = [this](const Procedural::ProceduralTexture& old) { return CreateTextureObject(old); };
    // Must come last: it resolves the textures and may ask for generation at once, so every field
    // and callback has to be in place.
    g.Activate();
}

void ProceduralMaterial::CleanupBeforeDelete()
{
    Super::CleanupBeforeDelete();
    // A material that was never activated has no generation side and nothing further to release.
    if (m_Generation == nullptr)
        return;
    m_Generation->ReleaseGenerationResources();
    // Done while the generation side still exists, so the system does not keep an animated
    // material that is about to go. The generation side's own flags are tested, because they can
    // differ from the stored ones after activation. The system itself may be absent.
    if (Procedural::SubstanceSystem* system = Procedural::SubstanceSystem::Get())
        if (m_Generation->data.m_Flags & Procedural::kMaterialAnimated)
            system->UnregisterAnimated(*m_Generation);
}

void ProceduralMaterial::CloneFrom(const ProceduralMaterial& source)
{
    m_Width = source.m_Width;
    m_Height = source.m_Height;
    m_GenerateMipmaps = source.m_GenerateMipmaps;
    // The copy lists the same texture objects as its source at first. CreateTextureObject replaces
    // the entries one by one when the generation side recreates its textures.
    m_Textures = source.m_Textures;
    m_Flags = source.m_Flags;
    m_LoadingBehavior = source.m_LoadingBehavior;
    m_SubstancePackage = source.m_SubstancePackage;
    m_Inputs = source.m_Inputs;
    m_PrototypeName = source.m_PrototypeName;
    m_AnimationUpdateRate = source.m_AnimationUpdateRate;
    std::copy(std::begin(source.m_Hash), std::end(source.m_Hash), std::begin(m_Hash));
    // Dropped first, so that a source without a generation side, or one that refuses to be cloned,
    // leaves this object without one instead of with an outdated one.
    m_Generation.reset();
    if (source.m_Generation != nullptr)
        m_Generation = source.m_Generation->Clone();
    if (m_Generation != nullptr)
    {
        // The drawing state and the callback must belong to this object; with the source's, new
        // textures would be bound to the source and entered in its list.
        m_Generation->drawingMaterial = &GetCore();
        m_Generation->createTextureObject = [this](const Procedural::ProceduralTexture& old) { return CreateTextureObject(old); };
    }
}

Procedural::ProceduralTexture* ProceduralMaterial::CreateTextureObject(const Procedural::ProceduralTexture& old)
{
    auto* t = static_cast<::ProceduralTexture*>(
        ClassRegistry::CreateObject(::ProceduralTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Null tells the generation side to keep a texture of its own in place of an engine object.
    if (t == nullptr)
        return nullptr;
    t->SetDefaultValues();
    // Activation makes the new object's generation side with default fields. Of the fields copied
    // below, only the output format, lightmap format and colour space are passed on to it here,
    // through RefreshOutputFormat.
    t->PostLoadActivate(4);
    t->m_SubstanceMaterial = GetInstanceID();
    // The stored fields follow the source object, so the new one writes the same output.
    auto listed = m_Textures.end();
    // The source is recognised by the address of its generation side, the only thing the caller
    // hands over. When no entry matches, the new object keeps its defaults and the list stays
    // unchanged, but it is still returned.
    for (auto it = m_Textures.begin(); it != m_Textures.end(); ++it)
    {
        const ::ProceduralTexture* s = PPtr<::ProceduralTexture>(*it).Get();
        if (s != nullptr && s->FindGenerationTexture() == &old)
        {
            listed = it;
            t->SetName(s->GetName());
            t->m_Type = s->m_Type;
            t->m_AlphaSource = s->m_AlphaSource;
            t->m_SubstanceTextureUID = s->m_SubstanceTextureUID;
            t->m_AlphaSourceUID = s->m_AlphaSourceUID;
            t->m_AlphaSourceIsGrayscale = s->m_AlphaSourceIsGrayscale;
            t->m_AlphaSourceIsInverted = s->m_AlphaSourceIsInverted;
            t->m_Mipmaps = s->m_Mipmaps;
            t->m_Format = s->m_Format;
            // Applied by the uploads that follow.
            t->SetLightmapFormatNoApply(s->GetLightmapFormat());
            t->SetColorSpaceNoApply(s->GetColorSpace());
            // Must follow the copies, because it derives the output format from m_Format and hands
            // the colour space to the generation side.
            t->RefreshOutputFormat();
            break;
        }
    }
    // The first entry still naming the replaced texture; a repeated output is replaced by its
    // next call.
    if (listed != m_Textures.end())
        *listed = t->GetInstanceID();
    // The new engine object keeps ownership, so the caller must not delete what it gets.
    return &t->GetGenerationTexture();
}

// ---- ProceduralTexture

ProceduralTexture::ProceduralTexture(MemLabelId label) : Super(label) {}

ProceduralTexture::~ProceduralTexture() = default;

// The same sequence serves every kind of transfer, and the wrappers point at the members, so
// nothing has to be copied back. As with the material, the order is the stored layout.
template<class TransferFunction>
void ProceduralTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    StoredRef<kMaterialRefType> material{&m_SubstanceMaterial};
    transfer.Transfer(material, "m_SubstanceMaterial");
    transfer.Transfer(m_SubstanceTextureUID, "m_SubstanceTextureUID");
    transfer.Transfer(m_Type, "Type");
    transfer.Transfer(m_AlphaSource, "AlphaSource");
    transfer.Transfer(m_AlphaSourceUID, "m_AlphaSourceUID");
    transfer.Transfer(m_AlphaSourceIsGrayscale, "AlphaSourceIsGrayscale");
    transfer.Transfer(m_AlphaSourceIsInverted, "m_AlphaSourceIsInverted");
    transfer.Align();
    transfer.Transfer(m_Mipmaps, "m_Mipmaps");
    transfer.Transfer(m_Format, "Format");
    // An option outside 0 to 3 becomes 0 after a read or remap: a stored 7 turns into 0, which
    // selects engine format 33. A write leaves the value alone.
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsRemapping())
        if (m_Format < 0 || m_Format > 3)
            m_Format = 0;
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_BakedData, "m_BakedData");
    // The pixel bytes can have any length; after 5 of them, for example, the following integers
    // would start off their boundary.
    transfer.Align();
    // The pointers must be listed in the order in which StoredTextureParameters names them.
    StoredTextureParameters parameters{{&m_BakedWidth, &m_BakedHeight, &m_BakedMipLevels, &m_BakedTextureFormat}};
    transfer.Transfer(parameters, "m_BakedParameters");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
}

// Creates the generation side on first use and fills it from the stored fields. Later calls return
// the same object, so its id stays valid for materials that already list it.
Procedural::ProceduralTexture& ProceduralTexture::GetGenerationTexture()
{
    if (m_Generation == nullptr)
    {
        m_Generation = std::make_unique<Procedural::ProceduralTexture>();
        m_Generation->reloadFromFile = [this] { ReloadFromFile(); };
        m_Generation->ownerInstanceID = GetInstanceID();
        // Needs m_Generation assigned first, since it dereferences the pointer without a check.
        ApplyStoredFields();
    }
    return *m_Generation;
}

void ProceduralTexture::ReloadFromFile()
{
    // The generation side dropped the stored pixels once shown: the re-read brings them back and
    // its activation shows them.
    ReloadFromFileKeepingSettings();
}

// Precondition: m_Generation exists. Called when the generation side is made, and again on
// activation if it was made earlier, because the stored fields may have been read in between.
void ProceduralTexture::ApplyStoredFields()
{
    {
        Procedural::ProceduralTexture& g = *m_Generation;
        Procedural::ProceduralOutputRecord& r = g.record;
        // The record names the texture by its generation-side id, not by the engine's instance id.
        r.texture = g.GetID();
        r.type = m_Type;
        r.alphaSource = m_AlphaSource;
        r.formatOption = m_Format;
        r.alphaFromGrayscale = m_AlphaSourceIsGrayscale;
        r.alphaInverted = m_AlphaSourceIsInverted;
        r.mipmaps = m_Mipmaps;
        // A stored id packs two 32-bit ids, the linked one in the low half and the package one in
        // the high half. For 0x0000000500000007, linkedUid is 7 and packageUid is 5. The alpha
        // source is split in the same way.
        r.linkedUid = uint32_t(m_SubstanceTextureUID);
        r.packageUid = uint32_t(m_SubstanceTextureUID >> 32);
        r.linkedAlphaSourceUid = uint32_t(m_AlphaSourceUID);
        r.packageAlphaSourceUid = uint32_t(m_AlphaSourceUID >> 32);
        // A copy of the bytes, so the generation side can drop its own without changing the stored
        // field.
        g.m_BakedData = m_BakedData;
        g.m_BakedParameters = Procedural::TextureParameters{m_BakedWidth, m_BakedHeight, m_BakedMipLevels, m_BakedTextureFormat};
    }
    RefreshOutputFormat();
}

void ProceduralTexture::RefreshOutputFormat()
{
    // Option 0 gives 33, 2 gives 32, and both 1 and 3 give 4.
    m_OutputTextureFormat = Procedural::GetOutputTextureFormat(m_Format);
    // Changes the stored field itself, so a later write saves 4 where 3 was read.
    if (m_LightmapFormat == 3)
        m_LightmapFormat = 4;
    // Without a generation side only the object's fields are updated; ApplyStoredFields calls this
    // again once there is one.
    if (m_Generation != nullptr)
    {
        m_Generation->record.textureFormat = m_OutputTextureFormat;
        m_Generation->record.usageMode = m_LightmapFormat;
        m_Generation->colorSpace = GetColorSpace();
    }
}

void ProceduralTexture::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // A material activated first may have made the generation side already; it keeps its id.
    const bool existed = m_Generation != nullptr;
    // Creating the generation side already applies the stored fields, so they are applied again
    // below only when it existed before.
    Procedural::ProceduralTexture& g = GetGenerationTexture();
    if (existed)
        ApplyStoredFields();
    // The material may be missing or not activated yet. In the latter case its own activation sets
    // the owner later. An owner that is already known is kept.
    if (::ProceduralMaterial* material = PPtr<::ProceduralMaterial>(m_SubstanceMaterial).Get())
        if (Procedural::ProceduralMaterial* owner = material->GetGenerationMaterial())
            g.SetMaterialIfUnset(owner->GetID());
    // Shows the stored pixels or a placeholder. The colour space was handed over with the stored
    // fields above, and must be by now, since an upload uses it to decide on sRGB decoding.
    g.Activate();
    RefreshOutputFormat();
}

void ProceduralTexture::CleanupBeforeDelete()
{
    // Only the device texture goes here, ahead of the base class's cleanup; the generation side
    // itself lives until the destructor.
    if (m_Generation != nullptr)
        m_Generation->ReleaseDeviceTexture();
    Super::CleanupBeforeDelete();
}

// These three getters do not create a generation side; until there is one they report 0.
int ProceduralTexture::GetTextureID() const { return m_Generation != nullptr ? m_Generation->GetTextureID() : 0; }
int ProceduralTexture::GetDataWidth() const { return m_Generation != nullptr ? m_Generation->GetPixelWidth() : 0; }
int ProceduralTexture::GetDataHeight() const { return m_Generation != nullptr ? m_Generation->GetPixelHeight() : 0; }

void ProceduralTexture::UnloadFromGfxDevice(bool)
{
    // The generation side is kept, so its id and record survive and UploadToGfxDevice can show the
    // texture again.
    if (m_Generation != nullptr)
        m_Generation->ReleaseDeviceTexture();
}

void ProceduralTexture::UploadToGfxDevice()
{
    // A texture with stored pixels gets its generation side here if needed. One with neither has
    // nothing to show, so none is made for it.
    if (m_Generation != nullptr || m_BakedWidth != 0)
        GetGenerationTexture().CreateDeviceTexture();
}

void QueueProceduralObjectClasses()
{
    // CreateTextureObject creates textures by class id through the same registry, so the
    // registration has to take effect before a material recreates its textures.
    ClassRegistry::QueueRegistration(ProceduralMaterial::kClassID, &ProceduralMaterial::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(ProceduralTexture::kClassID, &ProceduralTexture::RegisterClass, nullptr, nullptr, nullptr);
}
