// The bent display of the game world: the controller holds the bend and maps a point of the flat
// world to where it is shown; three small components place their objects at the displayed
// position of a flat point (their own, their parent's plus an offset, or their parent's).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace Game
{
using Vantix::Ref;

// The bend: a point sinks by the curvature times the square of its distance from the pivot
// along the bent axes (mode 1: x, 2: z, 3: both). Switched off, points stay where they are.
struct CurvedWorldController : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CurvedWorldController);
    VANTIX_FIELD(bool, bendEnabled) = true;
    VANTIX_FIELD(float, curvatureX) = 0.0f;
    VANTIX_FIELD(float, curvatureZ) = 0.002f;
    VANTIX_FIELD(ZavelEngine::Vector3, pivot);

    // The controller in charge (static storage, scanned by the collector); null when none.
    static Ref<CurvedWorldController>& Current();
    void Awake();
    void OnDestroy();
    ZavelEngine::Vector3 TransformPoint(int32_t mode, ZavelEngine::Vector3 p);
};

struct CurvedWorld
{
    // Through the current controller; NullReferenceException without one.
    static ZavelEngine::Vector3 TransformPoint(int32_t mode, ZavelEngine::Vector3 p);
};

struct CurvedPosition : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CurvedPosition);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
    VANTIX_FIELD(bool, m_Captured, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = false;
    ZavelEngine::Vector3 GetFlatPosition() { return ZavelEngine::Vector3(x, y, z); }
    void SetFlatPosition(float nx, float ny, float nz);
    void Start() { Capture(); }
    // Enabling comes before the start: placing the object then would move it off the place the
    // start is about to take as its own.
    void OnEnable()
    {
        if (m_Captured)
            Apply();
    }
    void LateUpdate() { Apply(); }
    void Capture();
    void Apply();
};

struct CurvedOffset : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CurvedOffset);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
    VANTIX_FIELD(bool, m_Captured, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = false;
    void Start() { Capture(); }
    // Enabling comes before the start: placing the object then would move it off the place the
    // start is about to take as its own.
    void OnEnable()
    {
        if (m_Captured)
            Apply();
    }
    void LateUpdate() { Apply(); }
    void Capture();
    void Apply();
};

struct CurvedFollowParent : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CurvedFollowParent);
    void Start() { Apply(); }
    void OnEnable() { Apply(); }
    void LateUpdate() { Apply(); }
    void Apply();
};
} // namespace Game
