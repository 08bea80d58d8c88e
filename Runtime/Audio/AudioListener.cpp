#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(AudioListener)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioListener)

AudioListener::AudioListener(MemLabelId label) : AudioBehaviour(label), m_ManagerNode(this) {}

AudioListener::~AudioListener() { m_ManagerNode.RemoveFromList(); }

void AudioListener::CleanupBeforeDelete()
{
    RemoveFromManager();
    Super::CleanupBeforeDelete();
}

void AudioListener::AddToManager()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RegisterListener(*this);
    DoUpdate(0.0f);
}

void AudioListener::RemoveFromManager()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->UnregisterListener(*this);
}

void AudioListener::Update() { DoUpdate(0.0f); }

void AudioListener::FixedUpdate() {}

void AudioListener::DoUpdate(float inverseDeltaTime)
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    if (t == nullptr)
        return;
    const Vector3f position = t->GetPosition();
    const Vector3f velocity = m_HasPosition ? (position - m_LastPosition) * inverseDeltaTime : Vector3f(0, 0, 0);
    const Matrix4x4f localToWorld = t->GetLocalToWorldMatrix();
    Matrix4x4f::Invert3D(localToWorld, m_WorldToLocal);
    Vector3f forward = localToWorld.GetAxisZ();
    Vector3f up = localToWorld.GetAxisY();
    const float fl = Magnitude(forward), ul = Magnitude(up);
    forward = fl > 0 ? forward / fl : Vector3f(0, 0, 1);
    up = ul > 0 ? up / ul : Vector3f(0, 1, 0);
    m_LastPosition = position;
    m_HasPosition = true;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetListenerAttributes(position, velocity, forward, up);
}
