// NavMeshObstacle (208): a box or capsule that agents must not walk through. Each frame the
// manager either hands it to the crowd as a moving obstacle or, when it carves and has come to
// rest, to the carving scheduler, which cuts its shape out of the mesh. This class tracks when
// it counts as moved and when as stationary.
#pragma once

#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Navigation/Carving/CarvingScheduler.h"
#include "Runtime/Objects/Behaviour.h"

// The manager side reads the state through the getters, while carving uses the ICarvingObstacle
// part: a version number to notice changes and FillCarveShape to fetch the geometry.
class NavMeshObstacle : public Behaviour, public ICarvingObstacle
{
    ZAVEL_DECLARE_OBJECT_CLASS(NavMeshObstacle, Behaviour, 208)
public:
    // The numbers are written out with m_Shape, so changing them would alter the meaning of stored
    // data.
    enum Shape { kCapsule = 0, kBox = 1 };
    // Separate bits, so that several kinds of change can be pending at once.
    enum ChangeFlags { kMoved = 1, kRotated = 2, kScaled = 4, kFullRefresh = 8 };

    explicit NavMeshObstacle(MemLabelId label);
    ~NavMeshObstacle() override;

    static void InitializeClass();

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    void ResetWithOwner() override;
    uint32_t GetSupportedMessages() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void UpdateState(float dt);
    // The threshold is a distance in world units; rotation and scale changes are converted to
    // comparable lengths before the test.
    bool HasMoved(float threshold) const;
    Vector3f GetScaledExtents() const;
    void GetWorldCenterAndAxes(Vector3f& centre, Vector3f& axisX, Vector3f& axisY, Vector3f& axisZ) const;

    // ICarvingObstacle
    int GetCarvingVersion() const override { return m_CarvingVersion; }
    void FillCarveShape(CarveShape& shape) const override;

    int GetRegistryIndex() const { return m_RegistryIndex; }
    // The destructor relies on this being set back to -1 once the obstacle is unregistered.
    void SetRegistryIndex(int index) { m_RegistryIndex = index; }
    bool GetCarving() const { return m_Carve; }
    bool IsMoving() const { return m_Moving != 0; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    int GetShape() const { return m_Shape; }
    int GetChangeFlags() const { return m_ChangeFlags; }

    // The shape, centre and extents setters request a full refresh, since a change of geometry
    // shows up in no transform message.
    void SetShape(int shape) { m_Shape = shape; m_ChangeFlags |= kFullRefresh; }
    void SetCenter(const Vector3f& c) { m_Center = c; m_ChangeFlags |= kFullRefresh; }
    void SetExtents(const Vector3f& e) { m_Extents = e; m_ChangeFlags |= kFullRefresh; }
    const Vector3f& GetExtents() const { return m_Extents; }
    const Vector3f& GetCenter() const { return m_Center; }
    bool GetCarveOnlyStationary() const { return m_CarveOnlyStationary; }
    float GetMoveThreshold() const { return m_MoveThreshold; }
    float GetTimeToStationary() const { return m_TimeToStationary; }
    void SetCarving(bool carve) { m_Carve = carve; }
    // The carving options and limits need no refresh flag: UpdateState reads the current values on
    // each call.
    void SetCarveOnlyStationary(bool v) { m_CarveOnlyStationary = v; }
    void SetMoveThreshold(float v) { m_MoveThreshold = v; }
    void SetTimeToStationary(float v) { m_TimeToStationary = v; }
    void SetVelocity(const Vector3f& v) { m_Velocity = v; }
    void OnTransformChanged(int mask);

private:
    void TakeSnapshot();

    int32_t m_RegistryIndex = -1;
    // The fields from here to m_Velocity have no initialisers; the constructor fills them through
    // SetDefaultValues.
    int32_t m_Shape;
    Vector3f m_Center;
    // Half sizes in local space. For a capsule x is the radius and y half the height.
    Vector3f m_Extents;
    bool m_Carve;
    bool m_CarveOnlyStationary;
    float m_MoveThreshold;
    float m_TimeToStationary;
    Vector3f m_Velocity;
    // State at the last TakeSnapshot, the reference against which HasMoved measures.
    Vector3f m_SnapshotPosition;
    Quaternionf m_SnapshotRotation;
    Vector3f m_SnapshotScale;
    // Squared length of the scaled extents, kept so that HasMoved can turn angles and scale
    // changes into distances.
    float m_SnapshotSizeSq = 0;
    // Starting with kFullRefresh makes the first UpdateState take a snapshot before anything is
    // compared.
    int32_t m_ChangeFlags = kFullRefresh;
    int32_t m_Moving = 0;
    // Time without notable movement, counted only while m_Moving is set.
    float m_StationaryTime = 0;
    // Readers should compare it for inequality, since one UpdateState can raise it twice: once for
    // a refresh and once for coming to rest.
    int32_t m_CarvingVersion = 0;
};

// Older layouts (1: radius and height; 2: size) are converted by the converting read.
template<class TransferFunction> void NavMeshObstacle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    int storedVersion = 3;
    // Only transfer types that offer StoredVersionAtMost compile the conversion; for the others
    // the data is taken to be in the current layout.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        if (transfer.IsReading())
            storedVersion = transfer.StoredVersionAtMost(1) ? 1 : transfer.StoredVersionAtMost(2) ? 2 : 3;
    // The order of these calls defines the layout, so it must stay the same for reading and
    // writing.
    transfer.Transfer(m_Shape, "m_Shape");
    transfer.Transfer(m_Extents, "m_Extents");
    transfer.Transfer(m_MoveThreshold, "m_MoveThreshold");
    transfer.Transfer(m_Carve, "m_Carve");
    transfer.Transfer(m_CarveOnlyStationary, "m_CarveOnlyStationary");
    // The two bools before this leave the position unaligned for the vector that follows.
    transfer.Align();
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_TimeToStationary, "m_TimeToStationary");
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        if (storedVersion == 1)
        {
            float radius = 0.5f, height = 2.0f;
            transfer.Transfer(radius, "m_Radius");
            transfer.Transfer(height, "m_Height");
            m_Shape = kCapsule;
            // Height was a full size and becomes a half size: the fallback values 0.5 and 2 give
            // extents (0.5, 1, 0.5). Raising the centre by half the height puts the base at the
            // local origin.
            m_Extents = Vector3f(radius, height * 0.5f, radius);
            m_Center.y = height * 0.5f;
            m_CarveOnlyStationary = false;
        }
        else if (storedVersion == 2)
        {
            Vector3f size(1, 2, 1);
            transfer.Transfer(size, "m_Size");
            // Relies on m_Shape having been read above. A box halves all three sizes, so (1, 2, 1)
            // becomes (0.5, 1, 0.5).
            if (m_Shape == kBox)
                m_Extents = Vector3f(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
            else
            {
                // For a capsule x and z are taken over as the radius and only the height is
                // halved, so (1, 2, 1) becomes (1, 1, 1) with the centre at y = 1.
                m_Extents = Vector3f(size.x, size.y * 0.5f, size.z);
                m_Center.y = size.y * 0.5f;
            }
            // Layouts 1 and 2 both load with the stationary rule off, in place of the default of
            // true.
            m_CarveOnlyStationary = false;
        }
    }
}
