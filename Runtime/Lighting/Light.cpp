/*
 * Keeps a light's settings in a shared block, links active lights into a process-wide list, and
 * keeps each light's halo and flare in step with the block. Setters follow one path: make the
 * block unique, write the value, then, where derived values depend on it, run Precalc, which also
 * refreshes halo and flare. Writing to the block without unsharing first would change settings
 * that another holder has taken. Halo and flare work goes through one shared set of hooks, any of
 * which may be null.
 */
#include "Runtime/Lighting/Light.h"

#include <algorithm>

#include "Runtime/Lighting/LightPropertyBinding.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Textures/Texture.h"

ZAVEL_IMPLEMENT_CLASS(Light)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Light)

namespace
{
    // Installed by the graphics module's halo and flare managers; main thread.
    LightHaloFlareHooks s_HaloFlare;

    // The stored reference types of the two object fields, by their class names.
    struct FlareReference { static const char* GetClassStringStatic() { return "Flare"; } };

    // "m_CullingMask" as lights store it: a version-2 BitField. Version 1 masks with the
    // fifth layer set predate layers 16 to 31, which such lights lit as well.
    struct LightCullingMask
    {
        uint32_t m_Bits = 0xFFFFFFFFu;
        static const char* GetTypeString() { return "BitField"; }
        template<class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(m_Bits, "m_Bits", 0x400001);
            // A version 1 mask of 0x00000020 becomes 0xFFFF0020, while 0x00000010 stays as it is.
            if constexpr (TransferFunction::IsSafeReading())
                if (transfer.StoredVersionIs(1) && (m_Bits & (1u << 5)) != 0)
                    m_Bits |= 0xFFFF0000u;
        }
    };

    // InitializeClass registers this under Light's class ID, so the receiver is cast without a
    // check.
    void HandleTransformChanged(void* receiver, int, MessageData&)
    {
        static_cast<Light*>(receiver)->OnTransformChanged();
    }

    Color32 ToColor32(const ColorRGBAf& c)
    {
        // The clamp has to come before the cast, because converting an out-of-range float to
        // uint8_t is undefined. Adding 0.5 rounds to nearest: 0.5 gives 128 and 1.0 gives 255.
        auto channel = [](float v) {
            v = std::min(1.0f, std::max(0.0f, v)); // NaN becomes 0
            return uint8_t(v * 255.0f + 0.5f);
        };
        return Color32(channel(c.r), channel(c.g), channel(c.b), channel(c.a));
    }
}

void SetLightHaloFlareHooks(const LightHaloFlareHooks& hooks)
{
    // Lights that already exist are not touched here. They pick up the new hooks the next time
    // SetupHalo or SetupFlare runs for them.
    s_HaloFlare = hooks;
}

// =====================================================================================
// [SECTION] Life cycle
// =====================================================================================
Light::Light(MemLabelId label) : Behaviour(label)
{
    m_Data = SharedLightData::Create(kMemVertexData);
    // Settings start zeroed until SetDefaultValues or a read fills them.
    SharedLightData& d = *m_Data;
    d.m_Color = ColorRGBAf(0, 0, 0, 0);
    d.m_CullingMask = 0;
    d.m_Type = 0;
    d.m_Intensity = d.m_Range = d.m_SpotAngle = d.m_CookieSize = 0.0f;
    d.m_Lightmapping = 0;
    d.m_Shadows = ShadowSettings{0, 0, 0.0f, 0.0f, 0.0f, 0.0f};
}

Light::~Light()
{
    // The list node is embedded in the light, so a light destroyed while still linked would leave
    // its neighbours pointing into freed memory.
    if (IsInRegistry())
        GetLightRegistry().RemoveLight(*this);
    // Null when CleanupBeforeDelete has already run, which keeps the reference from being released
    // twice.
    if (m_Data != nullptr)
        m_Data->Release();
}

void Light::CleanupBeforeDelete()
{
    Super::CleanupBeforeDelete();
    if (m_Data != nullptr)
    {
        // Another holder keeps its own reference; the lists go with the last one.
        if (m_Data->GetRefCount() == 1)
            m_Data->ClearCommandBuffers();
        m_Data->Release();
        // The setters and GetLightData use m_Data without a null check, so they must not be called
        // after this point.
        m_Data = nullptr;
    }
}

// The copy step of copy on write. A sole owner returns at once. Otherwise the clone is made while
// this light still holds its reference, so the source cannot go away during the copy. Block
// pointers fetched earlier may afterwards refer to the other holders' block.
void Light::UnshareLightData()
{
    if (m_Data->GetRefCount() == 1)
        return;
    SharedLightData* copy = m_Data->Clone(GetMemoryLabel());
    m_Data->Release();
    m_Data = copy;
}

// Writing through the reference does not refresh anything. Call Precalc afterwards if derived
// values, halo or flare depend on the change, and do not keep the reference past a later unshare.
SharedLightData& Light::GetWritableLightData()
{
    UnshareLightData();
    return *m_Data;
}

void Light::SetDefaultValues()
{
    UnshareLightData();
    m_Data->SetDefaultValues();
    m_BounceIntensity = 1.0f;
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    UnshareLightData();
    m_Data->CheckConsistency();
}

void Light::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    UnshareLightData();
    m_Data->m_OwnerInstanceID = GetInstanceID();
    // With bit 0 of the mode set, or on a disabled or inactive light, the transform is not read
    // here. Precalc still runs in every case.
    if (!(mode & 1) && GetEnabled())
        if (GameObject* go = GetGameObjectPtr(); go != nullptr && go->IsActiveInHierarchy())
            UpdateTransformFromGameObject();
    Precalc();
}

// Writes to the block without unsharing it, so each caller calls UnshareLightData first. Without a
// game object or transform the block keeps its old placement.
void Light::UpdateTransformFromGameObject()
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go ? go->GetTransformPtr() : nullptr;
    if (t != nullptr)
        m_Data->UpdateTransform(*t);
}

void Light::AddToManager()
{
    UnshareLightData();
    // Has to precede SetupHalo and SetupFlare, which take the position or direction from the
    // block.
    UpdateTransformFromGameObject();
    GetLightRegistry().AddLight(*this);
    SetupHalo();
    SetupFlare();
}

void Light::RemoveFromManager()
{
    GetLightRegistry().RemoveLight(*this);
    // The handles are reset even when no delete hook is installed, so a later SetupHalo or
    // SetupFlare asks for a new one and does not update a stale one.
    if (m_HaloHandle != 0)
    {
        if (s_HaloFlare.deleteHalo)
            s_HaloFlare.deleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    if (m_FlareHandle != -1)
    {
        if (s_HaloFlare.removeFlare)
            s_HaloFlare.removeFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

void Light::OnTransformChanged()
{
    // Moves made while the light is not added can be skipped, because AddToManager reads the
    // transform again.
    if (!m_AddedToManager)
        return;
    UnshareLightData();
    UpdateTransformFromGameObject();
    Precalc();
}

void Light::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, kOnTransformChanged.parameterKind);
    // Lets data stored under the older name m_IndirectIntensity fill the field that Transfer calls
    // m_BounceIntensity.
    RegisterRenamedField("Light", "m_IndirectIntensity", "m_BounceIntensity");
    CreateLightPropertyBinding();
}

void Light::CleanupClass()
{
    DestroyLightPropertyBinding();
}

// =====================================================================================
// [SECTION] Settings
// =====================================================================================
void Light::Precalc()
{
    UnshareLightData();
    m_Data->Precalc();
    SetupHalo();
    SetupFlare();
}

void Light::SetColor(const ColorRGBAf& color)
{
    UnshareLightData();
    m_Data->m_Color = color;
    Precalc();
}

void Light::SetIntensity(float intensity)
{
    UnshareLightData();
    // 12 is stored as 8 and -1 as 0. NaN also ends up as 0, because std::max returns its first
    // argument when the comparison is false.
    m_Data->m_Intensity = std::min(8.0f, std::max(0.0f, intensity));
    Precalc();
}

void Light::SetRange(float range)
{
    UnshareLightData();
    // The comparison is false for NaN too, so it becomes 0 just as a negative range does.
    m_Data->m_Range = range > 0.0f ? range : 0.0f;
    Precalc();
}

void Light::SetSpotAngle(float angle)
{
    UnshareLightData();
    m_Data->m_SpotAngle = angle;
    // The angle is stored as given and left to the block's own check, which must run before
    // Precalc so that derived values come from checked settings.
    m_Data->CheckConsistency();
    Precalc();
}

void Light::SetType(int type)
{
    UnshareLightData();
    m_Data->m_Type = type;
    m_Data->CheckConsistency();
    Precalc();
}

// Only stores the value. SetupHalo and SetupFlare do not read the shadow type, and the same goes
// for the culling mask and render mode setters below.
void Light::SetShadowType(int type)
{
    UnshareLightData();
    m_Data->m_Shadows.m_Type = type;
}

void Light::SetCookie(Texture* cookie)
{
    UnshareLightData();
    m_Data->m_Cookie = PPtr<Texture>(cookie);
    m_Data->CheckConsistency();
    Precalc();
}

void Light::SetCullingMask(uint32_t mask)
{
    UnshareLightData();
    m_Data->m_CullingMask = mask;
}

void Light::SetRenderMode(int mode)
{
    UnshareLightData();
    m_Data->m_RenderMode = mode;
}

void Light::SetDrawHalo(bool draw)
{
    UnshareLightData();
    m_Data->m_DrawHalo = draw;
    SetupHalo();
}

void Light::SetFlareID(InstanceID flare)
{
    UnshareLightData();
    m_Data->m_Flare.SetInstanceID(flare);
    SetupFlare();
}

// Brings the halo in line with the current state and can be called repeatedly: it creates, updates
// or deletes as needed. A handle of 0 means there is none.
void Light::SetupHalo()
{
    GameObject* go = GetGameObjectPtr();
    const bool wanted = m_Data->m_DrawHalo && go != nullptr && go->IsActiveInHierarchy() && GetEnabled();
    if (!wanted)
    {
        if (m_HaloHandle != 0)
        {
            if (s_HaloFlare.deleteHalo)
                s_HaloFlare.deleteHalo(m_HaloHandle);
            m_HaloHandle = 0;
        }
        return;
    }
    if (m_HaloHandle == 0)
    {
        // If the hook is absent or returns 0, the handle stays 0 and the next call tries again.
        m_HaloHandle = s_HaloFlare.addHalo ? s_HaloFlare.addHalo() : 0;
        if (m_HaloHandle == 0)
            return;
    }
    const float strength = s_HaloFlare.haloStrength ? s_HaloFlare.haloStrength() : 0.5f;
    // Only the colour uses the converted strength; the size uses the raw one, so strength 0.5 with
    // range 10 gives size 5. Products above 1 saturate at 255 in ToColor32.
    const Color32 color = ToColor32(m_Data->m_Color * m_Data->m_Intensity * LinearToGammaSpace(strength));
    // Masking the layer with 31 keeps the shift within 32 bits, so layer 35 would use bit 3.
    if (s_HaloFlare.updateHalo)
        s_HaloFlare.updateHalo(m_HaloHandle, m_Data->m_LightToWorld.GetPosition(), color, strength * m_Data->m_Range,
                               1u << (go->GetLayer() & 31), *this);
}

void Light::SetupFlare()
{
    GameObject* go = GetGameObjectPtr();
    const InstanceID flare = m_Data->m_Flare.GetInstanceID();
    // An ID of 0 skips the lookup. Any other ID may load the flare object, and if that fails an
    // existing flare is removed below.
    const bool resolved = flare != 0 && Object::FindOrLoadByInstanceID(flare) != nullptr;
    const bool wanted = resolved && go != nullptr && go->IsActiveInHierarchy() && GetEnabled();
    if (!wanted)
    {
        if (m_FlareHandle != -1)
        {
            if (s_HaloFlare.removeFlare)
                s_HaloFlare.removeFlare(m_FlareHandle);
            m_FlareHandle = -1;
        }
        return;
    }
    const bool directional = m_Data->m_Type == kLightDirectional;
    // A directional light passes its Z axis, other types their position. The flag handed to
    // updateFlare tells the two apart.
    const Vector3f where = directional ? m_Data->m_LightToWorld.GetAxisZ() : m_Data->m_LightToWorld.GetPosition();
    if (m_FlareHandle == -1)
    {
        m_FlareHandle = s_HaloFlare.addFlare ? s_HaloFlare.addFlare() : -1;
        if (m_FlareHandle == -1)
            return;
    }
    // The colour goes out as floats without the halo's clamp, so an intensity above 1 still
    // reaches the hook.
    if (s_HaloFlare.updateFlare)
        s_HaloFlare.updateFlare(m_FlareHandle, flare, where, directional, m_Data->m_Color * m_Data->m_Intensity,
                                1u << (go->GetLayer() & 31), 6u);
}

// =====================================================================================
// [SECTION] Stored form
// =====================================================================================
template<class TransferFunction> void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    // Reading overwrites the block, so it must be unique first. Remapping unshares only when it
    // writes back, which spares a clone when references are merely visited.
    if constexpr (TransferFunction::IsReading())
        UnshareLightData();
    else if constexpr (TransferFunction::IsRemapping())
    {
        if constexpr (requires { transfer.IsWritingBack(); })
            if (transfer.IsWritingBack())
                UnshareLightData();
    }
    SharedLightData& d = *m_Data;

    transfer.Transfer(d.m_Type, "m_Type", 0x800);
    transfer.Transfer(d.m_Color, "m_Color", 0x200800);
    transfer.Transfer(d.m_Intensity, "m_Intensity");
    transfer.Transfer(d.m_Range, "m_Range", 0x800);
    transfer.Transfer(d.m_SpotAngle, "m_SpotAngle", 0x800);
    bool oldCookieSize = false;
    if constexpr (TransferFunction::IsSafeReading())
        oldCookieSize = transfer.StoredVersionAtMost(2);
    // Data of version 2 or lower gets a derived cookie size: a spot angle of 30 gives 60. This
    // relies on m_SpotAngle having been transferred already.
    if (oldCookieSize)
        d.m_CookieSize = d.m_SpotAngle * 2.0f;
    else
        transfer.Transfer(d.m_CookieSize, "m_CookieSize");
    transfer.Transfer(d.m_Shadows, "m_Shadows");

    // Remapping concerns only object references, so it visits the two the block holds and leaves
    // before the plain values.
    if constexpr (TransferFunction::IsRemapping())
    {
        // Cookie first, then flare.
        transfer.Transfer(d.m_Cookie, "m_Cookie");
        PPtr<FlareReference> flare(d.m_Flare.GetInstanceID());
        transfer.Transfer(flare, "m_Flare");
        d.m_Flare.SetInstanceID(flare.GetInstanceID());
        return;
    }
    transfer.Transfer(d.m_Cookie, "m_Cookie");
    transfer.Transfer(d.m_DrawHalo, "m_DrawHalo", 0x800);
    transfer.Transfer(d.m_ActuallyLightmapped, "m_ActuallyLightmapped", 0x800001);
    transfer.Align();
    // The flare passes through a temporary reference so that it is stored under the type name
    // "Flare". The ID is copied back afterwards, or a read would be lost.
    PPtr<FlareReference> flare(d.m_Flare.GetInstanceID());
    transfer.Transfer(flare, "m_Flare");
    d.m_Flare.SetInstanceID(flare.GetInstanceID());
    transfer.Transfer(d.m_RenderMode, "m_RenderMode");
    // The wrapper supplies the BitField type and its version upgrade, and the plain mask is copied
    // in and out around it.
    LightCullingMask mask;
    mask.m_Bits = d.m_CullingMask;
    transfer.Transfer(mask, "m_CullingMask");
    d.m_CullingMask = mask.m_Bits;
    transfer.Transfer(d.m_Lightmapping, "m_Lightmapping");
    transfer.Transfer(m_BounceIntensity, "m_BounceIntensity");

    if constexpr (TransferFunction::IsSafeReading())
    {
        // A stored 0.5 becomes 1.0, which the gamma conversion leaves at 1.0. The version test
        // keeps data written as version 6 from being doubled again on each load.
        if (transfer.StoredVersionAtMost(5))
        {
            // Older files stored half the intensity, in gamma space.
            d.m_Intensity *= 2.0f;
            if (GetActiveColorSpace() == 1)
                d.m_Intensity = LinearToGammaSpace(d.m_Intensity);
        }
    }
}

// =====================================================================================
// [SECTION] Registry
// =====================================================================================
LightRegistry::LightRegistry()
{
    // An empty list is a sentinel linked to itself, so adding and removing need no special case
    // for the first or last light.
    m_Sentinel.prev = m_Sentinel.next = &m_Sentinel;
}

// Steps back from the embedded node to the light that contains it. It must not be given the
// sentinel, which lies in no Light; ForEach stops before reaching it.
Light* LightRegistry::FromNode(LightListNode* node)
{
    return reinterpret_cast<Light*>(reinterpret_cast<char*>(node) - offsetof(Light, m_Node));
}

void LightRegistry::AddLight(Light& light)
{
    LightListNode* node = &light.m_Node;
    if (node == &m_Sentinel)
        return;
    // Unlinking first prevents a light from being in the ring twice. It then goes in just before
    // the sentinel, which is the end of the list.
    if (node->next != nullptr)
        RemoveLight(light);
    node->prev = m_Sentinel.prev;
    node->next = &m_Sentinel;
    m_Sentinel.prev->next = node;
    m_Sentinel.prev = node;
}

void LightRegistry::RemoveLight(Light& light)
{
    LightListNode* node = &light.m_Node;
    // A null link means not registered, so removing twice does nothing. Clearing both links below
    // is what makes IsInRegistry return false.
    if (node->next == nullptr)
        return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
}

std::vector<Light*> LightRegistry::GetLights(int type, int layer) const
{
    std::vector<Light*> out;
    // Layer 33 selects bit 1, and -1 selects bit 31.
    const uint32_t bit = 1u << (uint32_t(layer) & 31u);
    ForEach([&](Light& light) {
        const SharedLightData& d = light.GetLightData();
        if (d.m_Type == type && (d.m_CullingMask & bit) != 0)
            out.push_back(&light);
    });
    return out;
}

size_t LightRegistry::GetCount() const
{
    // Walks the whole list on each call, so the cost grows with the number of lights.
    size_t count = 0;
    ForEach([&](Light&) { ++count; });
    return count;
}

void LightRegistry::Create()
{
    // Lights already linked (made before the module started) stay in the list.
    LightRegistry& registry = GetLightRegistry();
    if (registry.m_Sentinel.next == nullptr || registry.m_Sentinel.prev == nullptr)
        registry.m_Sentinel.prev = registry.m_Sentinel.next = &registry.m_Sentinel;
}

void LightRegistry::Destroy()
{
    LightRegistry& registry = GetLightRegistry();
    // Removing the light being visited is allowed because ForEach saves the next node before
    // calling. Removing that next light from inside a callback would break the walk.
    registry.ForEach([&](Light& light) { registry.RemoveLight(light); });
    registry.m_Sentinel.prev = registry.m_Sentinel.next = &registry.m_Sentinel;
}

// One list for the process, so a light added before the module starts still has one to join.
LightRegistry& GetLightRegistry()
{
    static LightRegistry s_Registry;
    return s_Registry;
}

void SetupLightHalosAndFlares(int mode)
{
    // Other modes must be turned away here, because a value such as 3 would pass both tests below
    // and refresh everything.
    if (mode < 0 || mode > 2)
        return;
    GetLightRegistry().ForEach([mode](Light& light) {
        if (mode != 2)
            light.SetupHalo();
        if (mode != 1)
            light.SetupFlare();
    });
}
