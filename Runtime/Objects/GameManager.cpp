/*
 * Keeps the engine-wide managers in a fixed table of slots and fills the global ones from data
 * files. InitializeClassIDs has to run before the loaders, which check or filter by the class ids
 * it stores. Both loaders read a manager from path id slot + 1, put it in its slot and report
 * failure as a text. A manager clears its own slot before deletion, so the table does not go on
 * pointing at it. The default cursor state is kept here too, created on first use.
 */
#include "Runtime/Objects/GameManager.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(GameManager)
ZAVEL_IMPLEMENT_EMPTY_TRANSFER_ENTRY_POINTS(GameManager) // Object's empty entries; each concrete manager has its own
ZAVEL_IMPLEMENT_ABSTRACT_CLASS(GlobalGameManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(GlobalGameManager)
ZAVEL_IMPLEMENT_ABSTRACT_CLASS(LevelGameManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(LevelGameManager)

namespace
{
ManagerRegistry s_ManagerRegistry;
GlobalManagerLoadingHooks s_LoadingHooks;
CursorState* s_CursorState = nullptr;

// The position is the slot number, so the order must match ManagerSlot: both the class lookup and
// the error texts go by it.
const char* const kSlotClassNames[kManagerSlotCount] = {
    "PlayerSettings", "InputManager", "TagManager", "AudioManager", "ScriptMapper", "CodeManager",
    "GraphicsSettings", "TimeManager", "DelayedCallManager", "PhysicsManager", "BuildSettings",
    "QualitySettings", "ResourceManager", "NetworkManager", "MasterServerInterface", "NavMeshAreas",
    "Physics2DSettings", "ZavelAdsSettings", "ClusterInputManager", "RuntimeInitializeOnLoadManager",
    "CloudWebServicesManager", "ZavelAnalyticsManager", "ZavelConnectSettings", "SceneSettings",
    "RenderSettings", "LightmapSettings", "NavMeshSettings",
};

// The object with the path id in the file, when it is an engine object.
Object* LoadManagerObject(const char* path, int64_t pathID)
{
    PersistentObjectProvider* provider = GetPersistentObjectProvider();
    InstanceID id = provider ? provider->GetInstanceIDForPath(path, pathID) : 0;
    Object* o = Object::FindOrLoadByInstanceID(id);
    return (o && o->IsDerivedFrom(0)) ? o : nullptr;
}
}

void GameManager::CleanupBeforeDelete()
{
    ManagerRegistry& r = GetManagerRegistry();
    for (int i = 0; i < kManagerSlotCount; ++i)
        if (r.managers[i] == this)
            r.managers[i] = nullptr;
}

const char* GlobalGameManager::GetName() const { return ClassRegistry::ClassNameForID(GetDynamicClassID()); }
const char* LevelGameManager::GetName() const { return ClassRegistry::ClassNameForID(GetDynamicClassID()); }

const char* ManagerRegistry::SlotClassName(int slot)
{
    // The cast turns a negative slot into a large number, so one comparison rejects both ends: -1
    // gives an empty string.
    return (unsigned)slot < kManagerSlotCount ? kSlotClassNames[slot] : "";
}

void ManagerRegistry::InitializeClassIDs()
{
    for (int i = 0; i < kManagerSlotCount; ++i)
        classIDs[i] = ClassRegistry::FindClassIDByCString(kSlotClassNames[i]);
}

void ManagerRegistry::ClearAll()
{
    for (Object*& m : managers)
        m = nullptr;
}

ManagerRegistry& GetManagerRegistry() { return s_ManagerRegistry; }

void SetGlobalManagerLoadingHooks(const GlobalManagerLoadingHooks& hooks) { s_LoadingHooks = hooks; }

std::string LoadGlobalManagersNoGraphics(const char* path)
{
    static const int kSlots[] = {0, 1, 10, 6, 11, 19};
    ManagerRegistry& r = GetManagerRegistry();
    for (int slot : kSlots)
    {
        // Path ids run one ahead of the slots: slot 10 is read from path id 11. The first manager
        // that is missing or of the wrong class ends the loading, and the message names it.
        Object* o = LoadManagerObject(path, slot + 1);
        r.Set(slot, o);
        if (o == nullptr || !o->IsDerivedFrom(r.classIDs[slot]))
            return FormatLogString("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                                   ManagerRegistry::SlotClassName(slot), slot);
    }
    return "";
}

std::string LoadGlobalManagersWithGraphics(const char* path, const char* assetsPath, int slotMask)
{
    ManagerRegistry& r = GetManagerRegistry();
    // Bit i of the mask asks for slot i, so 128 loads slot 7 from path id 8. Slots whose class id
    // is still -1 are passed over, and a manager that is not found leaves null in its slot.
    for (int i = 0; i < kGlobalManagerSlotCount; ++i)
        if ((slotMask & (1 << i)) && r.classIDs[i] != -1)
            r.Set(i, LoadManagerObject(path, i + 1));

    Object* preload = LoadManagerObject(assetsPath, 1);
    if (preload == nullptr || !preload->IsDerivedFrom(150))
        return "PreloadData is missing. It should always be there.";
    dynamic_array<InstanceID> ids(kMemTempJobAlloc);
    // The two hooks for listed objects are optional, while a missing loadFile counts as a failed
    // load.
    if (s_LoadingHooks.collectPreloadIDs)
        s_LoadingHooks.collectPreloadIDs(preload, ids);
    if (s_LoadingHooks.loadObjectsByInstanceID && !ids.empty())
        s_LoadingHooks.loadObjectsByInstanceID(ids.data(), ids.size());
    if (s_LoadingHooks.loadFile == nullptr || !s_LoadingHooks.loadFile(assetsPath))
        return "PlayerInitEngineGraphics: Loading game manager assets failed";
    if (s_LoadingHooks.reserveInstanceIDRanges)
        s_LoadingHooks.reserveInstanceIDRanges();
    return "";
}

uint8_t GetRuntimeModeFlag() { return 1; }

CursorState* GetCursorState() { return s_CursorState; }

void SetDefaultCursor(Object* texture, float hotSpotX, float hotSpotY)
{
    // Created even for a null texture, so GetCursorState has a state to return afterwards; the hot
    // spot is then ignored and an existing state stays as it was.
    if (s_CursorState == nullptr)
        s_CursorState = new CursorState();
    if (texture == nullptr)
        return;
    CursorState& c = *s_CursorState;
    c.mode = 0;
    c.texture = texture->GetInstanceID();
    c.hotSpotX = hotSpotX;
    c.hotSpotY = hotSpotY;
    c.currentMode = c.mode;
    c.currentTexture = c.texture;
    c.currentHotSpotX = hotSpotX;
    c.currentHotSpotY = hotSpotY;
    c.changed = true;
}

void DestroyCursorState()
{
    delete s_CursorState;
    s_CursorState = nullptr;
}
