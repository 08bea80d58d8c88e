// Transform (4): a game object's place in the scene graph. Local rotation, position and scale
// relative to the parent, children in sibling order, and a cached local-to-world matrix.
// Main thread only. Every walk over the hierarchy keeps its own stack (hierarchies can be
// arbitrarily deep); walks up the parent chain are loops.
#pragma once

#include <cstdint>
#include <string>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"

class Transform;

// Transform-type bits.
enum TransformType
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
    kOddNegativeScaleTransform = 4,
};

// Change bits carried by "OnTransformChanged".
enum TransformChangeBits
{
    kPositionChanged = 1,
    kRotationChanged = 2,
    kScaleChanged = 8,
    kParentingChanged = 32,
    kChangedByEngineRefresh = 64,
    kSiblingOrderChanged = 128,
    kChangedByAncestor = 256,
};

enum SetParentMode
{
    kWorldPositionStays = 1,
    kLocalPositionStays = 2,
};

// Node of a scene's circular list of root transforms; a scene owns one as its sentinel.
struct TransformRootNode
{
    TransformRootNode* prev = nullptr;
    TransformRootNode* next = nullptr;
    Transform* owner = nullptr;
    bool IsLinked() const { return next != nullptr; }
};

// What the transform needs of the scene manager: the active scene, the scene being integrated
// (null when none) and each scene's root list. Scenes are opaque here. Without hooks no
// transform joins a scene.
struct TransformSceneHooks
{
    void* (*getActiveScene)() = nullptr;
    void* (*getIntegratingScene)() = nullptr;
    TransformRootNode* (*getRootList)(void* scene) = nullptr;
};
void SetTransformSceneHooks(const TransformSceneHooks& hooks);
void InitializeRootList(TransformRootNode& sentinel);

class Transform : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Transform, Component, 4)
public:
    explicit Transform(MemLabelId label);
    ~Transform() override;

    static void InitializeClass();

    // Object and Component slots.
    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    uint32_t GetSupportedMessages() override;
    void SupportedMessagesChanged(uint32_t mask) override;

    // Hierarchy.
    Transform* GetParent() const { return m_Father; }
    int GetChildrenCount() const { return (int)m_Children.size(); }
    Transform& GetChild(int i) const { return *m_Children[(size_t)i]; }
    // Whoever edits the children through this may attach a child that reacts to moves.
    dynamic_array<Transform*>& GetChildrenInternal() { WakeForAncestorChanges(); return m_Children; }
    const dynamic_array<Transform*>& GetChildrenInternal() const { return m_Children; }
    void SetParentInternal(Transform* parent) { WakeForAncestorChanges(); m_Father = parent; }
    bool SetParent(Transform* newParent, int mode = kWorldPositionStays);
    void MoveToSiblingPosition(int index, bool announce);
    void DetachFromParent(bool announce);
    bool RemoveChild(Transform* child);
    int FindChild(const Transform* child) const; // index or -1
    Transform* FindByRelativePath(const char* path, bool onlyActive);
    static Transform* FindByRootPath(const char* path);
    void BroadcastMessageToHierarchy(const NativeMessage& message, MessageData& data);
    bool IsSelfOrDescendantOf(const Transform* other) const;
    int GetDepth() const;
    void BuildNamePath(const Transform* root, std::string& out) const;
    void* GetScene() const;
    bool IsRootLinked() const { return m_RootNode.IsLinked(); }

    // Change announcement and the cache.
    void NotifyTransformChanged(int mask);
    int GetLocalToWorldMatrix(Matrix4x4f& out);
    Matrix4x4f GetLocalToWorldMatrix() { Matrix4x4f m; GetLocalToWorldMatrix(m); return m; }
    int GetLocalMatrix(Matrix4x4f& out) const;
    void RecomputeLocalType();
    int CombineTransformType(int bits) const;
    void InvalidateCachesRecursive();
    bool IsCacheValid() const { return m_CacheValid != 0; }
    int GetLocalTransformType() const { return m_LocalType; }
    uint8_t GetPendingChanges() const { return m_PendingChanges; }
    void AddPendingChanges(int bits) { m_PendingChanges |= (uint8_t)bits; WakeForAncestorChanges(); }
    bool GetHasChanged() const { return m_HasChanged != 0; }
    void SetHasChanged(bool v);
    bool HasChangeListener() const { return m_HasChangeListener != 0; }

    // A move announced from above skips a subtree marked quiet: nothing in it has a cached
    // matrix, a cleared changed flag, pending changes or a listener that would react. The mark
    // is set by the announcing walk only; anything that could make a transform react clears it
    // on the transform and its ancestors (a quiet parent only ever has quiet children).
    bool IsQuietForAncestorMoves() const { return m_QuietSubtree != 0; }
    void WakeForAncestorChanges()
    {
        for (Transform* t = this; t != nullptr && t->m_QuietSubtree; t = t->m_Father)
            t->m_QuietSubtree = 0;
    }
    // Called whenever the game object's components change: whether a component other than this
    // transform handles "OnTransformChanged".
    void RefreshOtherChangeListeners();

    // Queries.
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    int GetPositionRotationAndType(Vector3f& position, Quaternionf& rotation) const;
    Vector3f TransformPoint(const Vector3f& point) const;
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& v) const;
    Vector3f InverseTransformDirection(const Vector3f& v) const;
    Matrix3x3f GetWorldRotationScaleMatrix() const;
    Matrix3x3f GetWorldScaleMatrix() const;
    Vector3f GetWorldScaleLossy() const;
    Vector3f GetLocalEulerAngles(unsigned order = kOrderZXY) const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    Matrix4x4f GetWorldScaleAndShearMatrix();
    Vector3f CalculatePositionWithLocalOffset(const Vector3f& target, const Vector3f& localPoint) const;

    // Setters that announce.
    void SetLocalPosition(const Vector3f& v);
    void SetLocalRotation(const Quaternionf& q);
    void SetLocalRotationNormalized(const Quaternionf& q);
    void SetLocalEulerAngles(const Vector3f& degrees, unsigned order = kOrderZXY);
    void SetLocalScale(const Vector3f& v);
    void SetLocalPositionRotationScale(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    void SetPosition(const Vector3f& world);
    void SetRotation(const Quaternionf& world);
    void SetRotationNormalized(const Quaternionf& world);
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionWithLocalOffset(const Vector3f& target, const Vector3f& localPoint);
    void RotateAround(const Vector3f& worldAxis, float radians);

    // Setters that do not announce.
    void SetPositionSilently(const Vector3f& world);
    void SetRotationSilently(const Quaternionf& world);
    void SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation);
    // Store the value as given, without comparing it with the current one, and keep its change
    // pending: the caller's own notice carries it.
    void SetLocalScaleWithoutNotification(const Vector3f& v);
    void SetLocalPositionWithoutNotification(const Vector3f& v);
    void SetLocalRotationWithoutNotification(const Quaternionf& q);
    void ApplyWorldRotationScale(const Matrix3x3f& m);
    void CopyLocalValues(const Transform& other);
    void SetLocalPositionDeferred(const Vector3f& v);
    void SetLocalRotationDeferred(const Quaternionf& q);
    void SetLocalScaleDeferred(const Vector3f& v);
    void SendPendingTransformChanges();

    // Merging on load repair (one game object with two transforms).
    static void MergeTransform(Transform& source, Transform& target, bool withLocalValues);

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

protected:
    // RectTransform hooks around re-parenting (no-ops here).
    virtual void BeforeParentChange() {}
    virtual void AfterParentChangeKeepWorld() {}
    // True when this transform's own "OnTransformChanged" handling would do nothing for a move of
    // an ancestor alone; a plain transform has no such handling.
    virtual bool IgnoresAncestorMoves() const { return false; }
    void LinkAsRootOf(void* scene);
    void UnlinkRoot();

    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    uint8_t m_HasChangeListener;
    Matrix4x4f m_CachedLocalToWorld;
    uint8_t m_CachedType;
    uint8_t m_CacheValid;
    uint8_t m_HasChanged;
    uint8_t m_PendingChanges;
    uint8_t m_LocalType;
    // Beside the flags the announcing walk writes, so the walk touches one cache line less.
    uint8_t m_QuietSubtree;
    uint8_t m_OtherChangeListener; // a component other than this one handles the message
    dynamic_array<Transform*> m_Children;
    Transform* m_Father;
    TransformRootNode m_RootNode;
    void* m_Scene;

private:
    void AfterTransferReadValues() { RecomputeLocalType(); WakeForAncestorChanges(); }
    void RemoveFromParentList();
    bool ReactsToAncestorMoves() const;
    bool ComputeQuietSubtree() const;
    void CalculateWorldMatrixUncached();
    void SendToSubtree(const NativeMessage& message);
};

template<class TransferFunction> void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", 0x200800);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", 0x200800);
    transfer.Transfer(m_LocalScale, "m_LocalScale", 0x200800);
    if (transfer.IsReading())
        AfterTransferReadValues();
    if (transfer.GetFlags() & 0x40)
        return;

    const bool stores = TransferStoresReferences(transfer);
    const bool loading = (transfer.GetFlags() & kLoadingThreadReferences) != 0;

    dynamic_array<PPtr<Transform>> children(kMemTempAlloc);
    if (!transfer.IsReading())
    {
        children.reserve(m_Children.size());
        for (Transform* child : m_Children)
            children.push_back(PPtr<Transform>(child));
    }
    transfer.Transfer(children, "m_Children", 0x10041);
    if (stores)
    {
        // The stored count sized only the temporary list the visitor checked against its data;
        // unresolved or foreign entries become null and CheckConsistency removes them.
        WakeForAncestorChanges();
        m_Children.resize_initialized(children.size(), nullptr);
        for (size_t i = 0; i < children.size(); ++i)
            m_Children[i] = FindObjectOfType<Transform>(children[i].GetInstanceID(), loading);
    }
    TransferObjectPointer(transfer, m_Father, "m_Father", 0x10001);
}

// RectTransform (224): a transform that places a rectangle inside its parent's rectangle.

struct RectF
{
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RectF& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const RectF& o) const { return !(*this == o); }
};

class RectTransform : public Transform
{
    ZAVEL_DECLARE_OBJECT_CLASS(RectTransform, Transform, 224)
public:
    explicit RectTransform(MemLabelId label);
    static void InitializeClass();

    void PostLoadActivate(int mode) override;
    void SetDefaultValues() override;
    void ResetWithOwner() override;
    void SupportedMessagesChanged(uint32_t mask) override;
    void Deactivate(int operation) override;

    static RectTransform* AsRectTransform(Object* object);
    const RectF& GetRect();
    RectF GetRectInParentSpace();
    Vector3f GetPivotPosition();
    int UpdateRect();
    void UpdateRectAndChildren();
    void OnTransformChanged(int mask);

    const Vector2f& GetAnchorMin() const { return m_AnchorMin; }
    const Vector2f& GetAnchorMax() const { return m_AnchorMax; }
    const Vector2f& GetAnchoredPosition() const { return m_AnchoredPosition; }
    const Vector2f& GetSizeDelta() const { return m_SizeDelta; }
    const Vector2f& GetPivot() const { return m_Pivot; }
    void SetAnchorMin(const Vector2f& v);
    void SetAnchorMax(const Vector2f& v);
    void SetAnchoredPosition(const Vector2f& v);
    void SetSizeDelta(const Vector2f& v);
    void SetPivot(const Vector2f& v);
    void SetAnchoredPositionWithoutUpdate(const Vector2f& v) { m_AnchoredPosition = v; WakeForAncestorChanges(); }
    void SetPositionFromRectPending(bool v) { m_PositionFromRectPending = v ? 1 : 0; WakeForAncestorChanges(); }
    void SendReapplyDrivenProperties();
    // A player keeps no record of which layout object drives which properties: these accept
    // and forget, and nothing is ever reported as driving.
    void SetDrivenByObject(Object* driver) { (void)driver; }
    void SetDrivenProperties(uint32_t mask) { (void)mask; }
    Object* GetDrivenByObject() const { return nullptr; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        if (transfer.IsReading())
            WakeForAncestorChanges();
        transfer.Transfer(m_AnchorMin, "m_AnchorMin", 0x200000);
        transfer.Transfer(m_AnchorMax, "m_AnchorMax", 0x200000);
        transfer.Transfer(m_AnchoredPosition, "m_AnchoredPosition", 0x200000);
        transfer.Transfer(m_SizeDelta, "m_SizeDelta", 0x200000);
        transfer.Transfer(m_Pivot, "m_Pivot", 0x200000);
    }

protected:
    void BeforeParentChange() override;
    void AfterParentChangeKeepWorld() override;
    bool IgnoresAncestorMoves() const override;

private:
    void SetDefaultRectValues();
    RectF RectInParentSpace(const RectF& parentRect) const;
    Vector2f AnchoredPositionFromLocal(const RectF& parentRect) const;
    void WakeChildren();
    bool SetVectorAndUpdate(Vector2f& field, const Vector2f& v, const char* what);
    bool RefuseNonFinite(const Vector2f& v, const char* what, const char* instead);

    RectF m_Rect;
    Vector2f m_AnchorMin;
    Vector2f m_AnchorMax;
    Vector2f m_AnchoredPosition;
    Vector2f m_SizeDelta;
    Vector2f m_Pivot;
    uint8_t m_PositionFromRectPending;
    uint8_t m_ReportedNonFinite;
    RectF m_RememberedRect;
    Vector3f m_RememberedWorldPosition;
};

// What RectTransform needs of other modules: the sprite of a SpriteRenderer (for the size reset)
// and the managed "SendReapplyDrivenProperties" call. Unset hooks do nothing.
struct RectTransformHooks
{
    // Fills the sprite's rect size, pixels per unit and bounds minimum; false without a sprite.
    bool (*getSpriteRendererSprite)(Component* spriteRenderer, float& rectWidth, float& rectHeight, float& pixelsPerUnit,
                                    float& boundsMinX, float& boundsMinY) = nullptr;
    void (*sendReapplyDrivenProperties)(RectTransform* rectTransform) = nullptr;
};
void SetRectTransformHooks(const RectTransformHooks& hooks);
const RectTransformHooks& GetRectTransformHooks();
