// Keeps up to two objects out of sight without deactivating them: each is parented under an
// anchor of a holder made from a prefab, then moved far off along x; a restore puts it back
// where the anchor had it and hands it to a new parent. One per scene.
#pragma once

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace Game
{
using Vantix::Ref;

struct OffscreenParking : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(OffscreenParking);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, holder, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, first, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, firstPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, second, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, secondPosition, Vantix::kFieldNotSerialized);

    // The holder prefab among the resources: a root with the two anchors as its first children.
    static constexpr const char* kHolderPath = "Prefabs/World/OffscreenHolder";
    static constexpr float kOffset = 40000.0f;

    OffscreenParking();
    void OnDestroy();
    static Ref<OffscreenParking> GetInstanceOrNull() { return ComponentSingleton<OffscreenParking>::GetInstanceOrNull(); }

    // Makes the holder under this object once. False, with an error line, when the prefab is
    // missing or has fewer than two anchors.
    bool EnsureHolder();
    void ParkFirst(Ref<ZavelEngine::GameObject> object) { Park(0, object); }
    void ParkSecond(Ref<ZavelEngine::GameObject> object) { Park(1, object); }
    void RestoreFirst(Ref<ZavelEngine::GameObject> parent) { Restore(0, parent); }
    void RestoreSecond(Ref<ZavelEngine::GameObject> parent) { Restore(1, parent); }

private:
    void Park(int32_t slot, Ref<ZavelEngine::GameObject> object);
    void Restore(int32_t slot, Ref<ZavelEngine::GameObject> parent);
};
} // namespace Game
