// The light component (class 108). Its settings live in a reference-counted SharedLightData
// block that the render loops, the culling and shadow jobs and the render thread read; every
// change first makes the block unique (copy on write), so a holder keeps the settings it took.
// While enabled and active the light is linked into the light registry, the list through which
// culling, shadows, terrain and global illumination find the scene's lights. Main thread only.
#pragma once

#include <vector>

#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Objects/Behaviour.h"

class Light;

// Node of the registry's intrusive list; both links null while not registered.
struct LightListNode
{
    LightListNode* prev = nullptr;
    LightListNode* next = nullptr;
};

// Halos and lens flares are drawn by the graphics module's managers; they install these at
// start-up. Without them a light keeps no halo or flare handle.
struct LightHaloFlareHooks
{
    // Halos: a new handle (0 when none can be made), an update and a delete.
    int (*addHalo)() = nullptr;
    void (*updateHalo)(int handle, const Vector3f& position, Color32 color, float size, uint32_t layerMask, Light& light) = nullptr;
    void (*deleteHalo)(int handle) = nullptr;
    // The render settings' halo strength (gamma space value, converted by the light).
    float (*haloStrength)() = nullptr;
    // Flares: a new handle (-1 when none), an update and a removal.
    int (*addFlare)() = nullptr;
    void (*updateFlare)(int handle, InstanceID flare, const Vector3f& positionOrDirection, bool directional,
                        const ColorRGBAf& color, uint32_t layerMask, uint32_t ignoreLayers) = nullptr;
    void (*removeFlare)(int handle) = nullptr;
};
void SetLightHaloFlareHooks(const LightHaloFlareHooks& hooks);

class Light : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(Light, Behaviour, 108)
    friend class LightRegistry;
public:
    explicit Light(MemLabelId label);
    ~Light() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    // The block as it is now; holders that keep it past this frame take a reference.
    const SharedLightData& GetLightData() const { return *m_Data; }
    SharedLightData* GetSharedLightDataPtr() const { return m_Data; }
    // Makes the block unique (a copy when another holder has it) and returns it for writing.
    SharedLightData& GetWritableLightData();
    void UnshareLightData();

    // Derived values of the block, then the halo and flare.
    void Precalc();
    void SetColor(const ColorRGBAf& color);
    // Clamped to [0, 8].
    void SetIntensity(float intensity);
    void SetRange(float range);
    void SetSpotAngle(float angle);
    void SetType(int type);
    void SetShadowType(int type);
    void SetCookie(Texture* cookie);
    void SetCullingMask(uint32_t mask);
    void SetRenderMode(int mode);
    void SetDrawHalo(bool draw);
    void SetFlareID(InstanceID flare);
    float GetBounceIntensity() const { return m_BounceIntensity; }
    void SetBounceIntensity(float value) { m_BounceIntensity = value; }

    void SetupHalo();
    void SetupFlare();
    int GetHaloHandle() const { return m_HaloHandle; }
    int GetFlareHandle() const { return m_FlareHandle; }
    bool IsInRegistry() const { return m_Node.next != nullptr; }

    // Copies the transform's position and rotation into the block and recomputes.
    void OnTransformChanged();

private:
    void UpdateTransformFromGameObject();

    LightListNode m_Node;
    SharedLightData* m_Data = nullptr;
    float m_BounceIntensity = 1.0f;
    int m_HaloHandle = 0;
    int m_FlareHandle = -1;
};

// Every enabled, active light, in the order in which each was last added. Main thread.
class LightRegistry
{
public:
    LightRegistry();
    LightRegistry(const LightRegistry&) = delete;
    LightRegistry& operator=(const LightRegistry&) = delete;

    // Moves a light already linked to the end.
    void AddLight(Light& light);
    void RemoveLight(Light& light);
    // The lights of the type whose culling mask has the layer's bit (layer modulo 32).
    std::vector<Light*> GetLights(int type, int layer) const;
    // Every light in registry order.
    template<class F> void ForEach(F&& f) const
    {
        for (LightListNode* n = m_Sentinel.next; n != &m_Sentinel;)
        {
            LightListNode* next = n->next;
            f(*FromNode(n));
            n = next;
        }
    }
    size_t GetCount() const;

    // The lighting module's start-up and shutdown: the list is ready before any light joins it,
    // and at shutdown every light still linked is unlinked, so none keeps links into it.
    static void Create();
    static void Destroy();

private:
    static Light* FromNode(LightListNode* node);
    LightListNode m_Sentinel;
};
LightRegistry& GetLightRegistry();

// Refreshes every registered light's halo and/or flare after the render settings changed them:
// mode 0 both, 1 halos only, 2 flares only (any other mode does nothing).
void SetupLightHalosAndFlares(int mode);

void QueueLightingClassRegistrations();
