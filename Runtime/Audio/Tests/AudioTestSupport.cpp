/*
 * Gives each test a fresh object registry and a configured but unstarted audio manager, and
 * afterwards destroys what the test made in dependency order. Make records the instance ID of each
 * object it creates and WriteTempFile each path, and TearDown works from those two lists. A test
 * adjusts the manager's fields, calls StartAudio, advances with Frames and may read the rendered
 * output with StopAndRead. Kit switches such as the default output are shared by the whole
 * process, so TearDown puts them back.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <cstdio>
#include <unistd.h>

#include "Platform/AudioKit/SoundBank.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicsModule.h"

namespace
{
// Class registration is done once per process, whereas the fixture is built anew for each test.
bool s_Built = false;
int s_FileCounter = 0;
}

Object* CreateAudioTestObject(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    return o;
}

void AudioTest::SetUp()
{
    Thread::RecordMainThreadID();
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueAudioClassRegistrations();
        QueuePhysicsClassRegistrations(); // rigidbodies decide a source's update mode
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    // Clips are read through the engine's file systems.
    if (GetFileSystem() == nullptr)
        CreateFileSystem();
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    // Creates an empty file just to reserve the path for the kit's output; being in files, it is
    // removed at the end.
    wavPath = WriteTempFile("out.wav", {});
    manager = Make<AudioManager>();
    // Together these make one update 1024 samples at 48 kHz, the figures the tests calculate with.
    // They are set before any start so that the first one uses them.
    manager->m_SampleRate = 48000;
    manager->m_DSPBufferSize = 1024;
    GetManagerRegistry().Set(kAudioManagerSlot, manager);
}

void AudioTest::StartAudio(AudioKit::FMOD_OUTPUTTYPE output)
{
    // The output must be chosen first, because activating the manager is what opens the kit.
    AudioKit::SetDefaultOutput(output, wavPath.c_str());
    manager->PostLoadActivate(0);
}

AudioKit::WavData AudioTest::StopAndRead()
{
    // The WAV file is read only after the system has stopped, so that the writer is done with it.
    manager->StopSoundSystem();
    AudioKit::WavData data;
    std::string error;
    EXPECT_TRUE(AudioKit::ReadWavFile(wavPath.c_str(), data, error)) << error;
    return data;
}

// Pass 0 frees components and pass 1 assets. Pass 2 takes what is left apart from the manager,
// which is mainly the game objects, and the manager goes last. Within a pass the newest object
// goes first.
void AudioTest::TearDown()
{
    // Components first (they may still play), then assets and the manager.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = created.size(); i-- > 0;)
        {
            // Looked up by ID and not kept as a pointer, since a test or an earlier destruction
            // may already have freed the object.
            Object* o = Object::FindLiveObjectLocked(created[i]);
            if (o == nullptr)
                continue;
            const bool component = o->IsDerivedFrom(Component::kClassID);
            const bool isManager = o->GetDynamicClassID() == AudioManager::kClassID;
            if ((pass == 0 && component) || (pass == 1 && !component && !isManager && o->GetDynamicClassID() != GameObject::kClassID) ||
                (pass == 2 && !isManager))
                Object::DestroyAndFree(o);
        }
    if (Object* o = Object::FindLiveObjectLocked(manager->GetInstanceID()))
        Object::DestroyAndFree(o);
    created.clear();
    GetManagerRegistry().ClearAll();
    Object::ResetRegistryForTests();
    // Restored here and not in the tests, because a failed ASSERT leaves a test before its own
    // clean-up.
    AudioKit::SetDefaultOutput(AudioKit::FMOD_OUTPUTTYPE_AUTODETECT, nullptr);
    AudioKit::SetFailInitForTests(false);
    AudioKit::SetCallTraceForTests(nullptr);
    for (const std::string& f : files)
        std::remove(f.c_str());
    files.clear();
}

GameObject* AudioTest::MakeGameObject(const char* name, float x, float y, float z)
{
    GameObject* go = Make<GameObject>();
    go->SetName(name);
    Transform* t = Make<Transform>();
    // The transform is attached before the object is activated, so activation finds it in place.
    go->AddComponentInternal(*t);
    t->SetLocalPosition(Vector3f(x, y, z));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

AudioSource* AudioTest::MakeSource(GameObject* go, AudioClip* clip)
{
    AudioSource* s = Make<AudioSource>();
    go->AddComponentInternal(*s);
    // Playback then starts when a test calls Play and not as a side effect of activation.
    s->m_PlayOnAwake = false;
    s->SetAudioClip(clip);
    return s;
}

AudioListener* AudioTest::MakeListener(GameObject* go)
{
    AudioListener* l = Make<AudioListener>();
    go->AddComponentInternal(*l);
    l->PostLoadActivate(8);
    return l;
}

std::string AudioTest::WriteTempFile(const char* name, const std::vector<uint8_t>& bytes)
{
    // The process ID keeps parallel runs apart and the counter keeps files within a run apart, so
    // two clips can both ask for clip.zsb.
    const std::string path = std::string(::testing::TempDir()) + "audio_" + std::to_string(getpid()) + "_" + std::to_string(++s_FileCounter) + "_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr)
    {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    files.push_back(path);
    return path;
}

AudioClip* AudioTest::MakeConstantClip(float level, int frames, int loadType, bool background)
{
    std::vector<float> samples(size_t(frames), level);
    AudioKit::SoundBankEntry e;
    e.frequency = 48000;
    e.lengthFrames = uint32_t(frames);
    // Some padding before the bank: the resource locates it by offset and size.
    std::vector<uint8_t> file(64, 0);
    const std::vector<uint8_t> bank = AudioKit::WriteSoundBank({e}, {AudioKit::EncodePCM16(samples.data(), samples.size())});
    file.insert(file.end(), bank.begin(), bank.end());
    AudioClip* clip = Make<AudioClip>();
    clip->m_Resource.m_Source = WriteTempFile("clip.zsb", file);
    // Must equal the padding written above, or the bank would be looked for in the wrong place.
    clip->m_Resource.m_Offset = 64;
    clip->m_Resource.m_Size = bank.size();
    clip->m_Frequency = 48000;
    clip->m_Channels = 1;
    // In seconds at the fixed 48 kHz: 4800 frames give 0.1.
    clip->m_Length = float(frames) / 48000.0f;
    clip->m_LoadType = loadType;
    clip->m_LoadInBackground = background;
    return clip;
}

void AudioTest::Frames(int count, float deltaTime)
{
    // With the non-real-time output each update renders one block, so Frames(3) moves the clock by
    // 3072 samples.
    for (int i = 0; i < count; ++i)
        manager->Update(deltaTime);
}
