// The audio tests' fixture: the object model with the audio classes, an audio manager in its
// registry slot on the kit's non-real-time WAV output (one 1024-frame block per update at
// 48 kHz), and helpers for clips, game objects and the rendered samples.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/WavFile.h"
#include "Runtime/Objects/BaseObject.h"

class AudioManager;
class AudioClip;
class AudioSource;
class AudioListener;
namespace Zavel { class GameObject; }
using Zavel::GameObject;

class AudioTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the manager (call after changing its settings).
    void StartAudio(AudioKit::FMOD_OUTPUTTYPE output = AudioKit::FMOD_OUTPUTTYPE_WAVWRITER_NRT);
    // Stops the manager and reads what it wrote.
    AudioKit::WavData StopAndRead();

    template<class T> T* Make();
    GameObject* MakeGameObject(const char* name, float x = 0, float y = 0, float z = 0);
    AudioSource* MakeSource(GameObject* go, AudioClip* clip);
    AudioListener* MakeListener(GameObject* go);
    // A clip over a one-entry sound bank of mono PCM16 at a constant level.
    AudioClip* MakeConstantClip(float level, int frames, int loadType = 0, bool background = false);
    std::string WriteTempFile(const char* name, const std::vector<uint8_t>& bytes);
    void Frames(int count, float deltaTime = 1024.0f / 48000.0f);

    AudioManager* manager = nullptr;
    std::string wavPath;
    std::vector<InstanceID> created;
    std::vector<std::string> files;
};

Object* CreateAudioTestObject(int classID);

template<class T> T* AudioTest::Make()
{
    T* o = static_cast<T*>(CreateAudioTestObject(T::kClassID));
    created.push_back(o->GetInstanceID());
    return o;
}
