// The wind zone component (182): puts its zone into the wind-zone list while its game object is
// active, keeping the zone's position and axis with its transform. Particles (external forces)
// and trees read the list. Main thread.
#pragma once

#include "Runtime/Graphics/Wind.h"
#include "Runtime/Objects/GameObject.h"

class WindZoneComponent : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(WindZoneComponent, Component, 182)
public:
    explicit WindZoneComponent(MemLabelId label) : Component(label) {}
    ~WindZoneComponent() override;

    void PostLoadActivate(int mode) override;
    void Deactivate(int operation) override;
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    static void InitializeClass();

    // Reads the transform into the zone record (position and z axis, scale included).
    void SyncWithTransform();
    const WindZone& GetZone() const { return m_Zone; }
    WindZone& GetZone() { return m_Zone; }
    bool IsListed() const { return m_Listed; }

private:
    void Unlist();
    WindZone m_Zone;
    bool m_Listed = false;
};

template<class TransferFunction> void WindZoneComponent::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Zone.mode, "m_Mode");
    transfer.Transfer(m_Zone.radius, "m_Radius");
    transfer.Transfer(m_Zone.windMain, "m_WindMain");
    transfer.Transfer(m_Zone.windTurbulence, "m_WindTurbulence");
    transfer.Transfer(m_Zone.windPulseMagnitude, "m_WindPulseMagnitude");
    transfer.Transfer(m_Zone.windPulseFrequency, "m_WindPulseFrequency");
}
