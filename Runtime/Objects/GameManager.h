// Game managers: engine-wide settings and services stored in data files, each reached through a
// fixed slot of the ManagerRegistry. Slots 0-22 are global (the global game-managers file),
// 23-26 belong to the active scene. Main thread only.
#pragma once

#include <string>

#include "Runtime/Objects/BaseObject.h"

class GameManager : public Object
{
    ZAVEL_DECLARE_OBJECT_CLASS(GameManager, Object, 9)
public:
    explicit GameManager(MemLabelId label) : Object(label) {}
    void CleanupBeforeDelete() override;
    // Whether the manager carries data of its own; the quit notice and the per-frame update reach
    // only the network managers, which override them.
    virtual bool HoldsData() const { return true; }
    virtual void ApplicationQuitNotice() {}
    virtual void FrameUpdate() {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

class GlobalGameManager : public GameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(GlobalGameManager, GameManager, 6)
public:
    explicit GlobalGameManager(MemLabelId label) : GameManager(label) {}
    const char* GetName() const override;
    // Slot 26: hook of global managers; nothing by default.
    virtual void GlobalManagerHook() {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

class LevelGameManager : public GameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(LevelGameManager, GameManager, 3)
public:
    explicit LevelGameManager(MemLabelId label) : GameManager(label) {}
    const char* GetName() const override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

enum ManagerSlot
{
    kPlayerSettingsSlot = 0,
    kInputManagerSlot = 1,
    kTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kScriptMapperSlot = 4,
    kCodeManagerSlot = 5,
    kGraphicsSettingsSlot = 6,
    kTimeManagerSlot = 7,
    kDelayedCallManagerSlot = 8,
    kPhysicsManagerSlot = 9,
    kBuildSettingsSlot = 10,
    kQualitySettingsSlot = 11,
    kResourceManagerSlot = 12,
    kNetworkManagerSlot = 13,
    kMasterServerInterfaceSlot = 14,
    kNavMeshAreasSlot = 15,
    kPhysics2DSettingsSlot = 16,
    kAdsSettingsSlot = 17,
    kClusterInputManagerSlot = 18,
    kRuntimeInitializeOnLoadManagerSlot = 19,
    kCloudWebServicesManagerSlot = 20,
    kAnalyticsManagerSlot = 21,
    kConnectSettingsSlot = 22,
    kSceneSettingsSlot = 23,
    kRenderSettingsSlot = 24,
    kLightmapSettingsSlot = 25,
    kNavMeshSettingsSlot = 26,
    kManagerSlotCount = 27,
    kGlobalManagerSlotCount = 23,
};

struct ManagerRegistry
{
    Object* managers[kManagerSlotCount] = {};
    int classIDs[kManagerSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    static const char* SlotClassName(int slot);
    void InitializeClassIDs();
    Object* Get(int slot) const { return (unsigned)slot < kManagerSlotCount ? managers[slot] : nullptr; }
    void* GetUntyped(int slot) const { return Get(slot); }
    bool Has(int slot) const { return Get(slot) != nullptr; }
    void Set(int slot, Object* manager)
    {
        if ((unsigned)slot < kManagerSlotCount)
            managers[slot] = manager;
    }
    void ClearAll();
};

ManagerRegistry& GetManagerRegistry();

// Both return "" on success, else the error text.
std::string LoadGlobalManagersNoGraphics(const char* path);
// The preload data (class 150) lists the assets to read before the assets file; the loading
// service installs the lookup. Without it no preload data is found.
struct GlobalManagerLoadingHooks
{
    // Instance ids of the objects the preload data lists; false when the object is no preload data.
    bool (*collectPreloadIDs)(Object* preloadData, dynamic_array<InstanceID>& out) = nullptr;
    void (*loadObjectsByInstanceID)(const InstanceID* ids, size_t count) = nullptr;
    bool (*loadFile)(const char* path) = nullptr;
    void (*reserveInstanceIDRanges)() = nullptr;
};
void SetGlobalManagerLoadingHooks(const GlobalManagerLoadingHooks& hooks);
std::string LoadGlobalManagersWithGraphics(const char* path, const char* assetsPath, int slotMask);

uint8_t GetRuntimeModeFlag();

struct CursorState
{
    int mode = 0;
    InstanceID texture = 0;
    float hotSpotX = 0, hotSpotY = 0;
    int currentMode = 0;
    InstanceID currentTexture = 0;
    float currentHotSpotX = 0, currentHotSpotY = 0;
    bool changed = false;
};
void SetDefaultCursor(Object* texture, float hotSpotX, float hotSpotY);
CursorState* GetCursorState();
void DestroyCursorState();
