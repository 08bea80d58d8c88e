// The listener: its transform is the ear of every 3D computation (the first registered one).
#pragma once

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

#include <vector>

class AudioCustomFilter;

class AudioListener : public AudioBehaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioListener, AudioBehaviour, 81)
public:
    explicit AudioListener(MemLabelId label);
    ~AudioListener() override;
    void CleanupBeforeDelete() override;
    // A script added to the object at run time brings its filter to the listener at once.
    static void InitializeClass();
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    // Registration with the audio manager (what enabling and disabling do).
    void AddToManager() override;
    void RemoveFromManager() override;
    // Driven by the audio manager; each sends the listener's attributes only in its own update
    // mode (a listener under a rigidbody follows the fixed step).
    using Behaviour::Update;
    using Behaviour::FixedUpdate;
    void Update(float deltaTime);
    void FixedUpdate(float fixedDeltaTime);
    // Sends position, velocity and orientation to the kit; velocity from the position change.
    void DoUpdate(float inverseDeltaTime);

    // The script filters of the listener's object (its components with a script filter, and
    // any added here) go on "FX_IgnoreVol", unless a source already plays them.
    void AddFilter(AudioCustomFilter* filter);
    void RemoveFilter(AudioCustomFilter* filter);
    void ApplyFilters();

    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    const Matrix4x4f& GetWorldToLocalMatrix() const { return m_WorldToLocal; }

    AudioListNode<AudioListener> m_ManagerNode;

private:
    std::vector<AudioCustomFilter*> m_Filters;
    Vector3f m_LastPosition{0, 0, 0};
    Matrix4x4f m_WorldToLocal;
    bool m_HasPosition = false;
    int m_UpdateMode = 0;
};
