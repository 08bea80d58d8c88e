// CanvasGroup (225): fades a subtree of UI elements, or makes it non-interactive or transparent
// to raycasts, as a whole. Every change is announced with OnCanvasGroupChanged to the group's
// game object and all its descendants, whose canvas renderers then refresh their inherited alpha.
#pragma once

#include "Runtime/Objects/Behaviour.h"

namespace UI
{
class CanvasGroup : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(CanvasGroup, Behaviour, 225)
public:
    explicit CanvasGroup(MemLabelId label) : Behaviour(label) {}
    static void InitializeClass();

    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void AddToManager() override { Notify(); }
    void RemoveFromManager() override { Notify(); }

    // Clamped to 0..1; notifies when the value differs from the stored one.
    void SetAlpha(float value);
    void SetInteractable(bool value);
    void SetBlocksRaycasts(bool value);
    float GetAlpha() const { return m_Alpha; }
    bool GetInteractable() const { return m_Interactable; }
    bool GetBlocksRaycasts() const { return m_BlocksRaycasts; }
    bool GetIgnoreParentGroups() const { return m_IgnoreParentGroups; }
    void SetIgnoreParentGroupsForTests(bool value) { m_IgnoreParentGroups = value; }

    // Sends OnCanvasGroupChanged down the hierarchy when the game object is active.
    void Notify();

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Alpha, "m_Alpha", 0x800);
        transfer.Transfer(m_Interactable, "m_Interactable", 0x800);
        transfer.Transfer(m_BlocksRaycasts, "m_BlocksRaycasts", 0x800);
        transfer.Transfer(m_IgnoreParentGroups, "m_IgnoreParentGroups", 0x800);
        transfer.Align();
    }

private:
    float m_Alpha = 1.0f;
    bool m_Interactable = true;
    bool m_BlocksRaycasts = true;
    bool m_IgnoreParentGroups = false;
};
} // namespace UI
