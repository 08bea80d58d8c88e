// A scene's audio mixers: their readable form ("audioMixers" of a scene file) and the mixer,
// group and snapshot assets the builder writes for them. A script field names a group as
// {"audioMixerGroup": "Mixer/Group"}.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AudioMixerGroup;
class Object;
class SourceNode;
struct AudioMixerConstant;

struct AudioMixerGroupSource
{
    std::string name;
    int32_t parent = -1;  // index of an earlier group; -1 for the first (the master)
    float volume = 0.0f;  // decibels, -80 to 20
    float pitch = 1.0f;   // 0.01 to 10; scales the playback rate of everything routed here
};

// One snapshot holds every group's volume and pitch; it is the mixer's start snapshot.
struct AudioMixerSource
{
    std::string name;
    std::vector<AudioMixerGroupSource> groups; // the first is the master, the others name a parent before them
};

// Reads the scene's "audioMixers" list (nothing when absent); fails on a bad value.
void ReadAudioMixers(const SourceNode& root, std::vector<AudioMixerSource>* out);

// The serialized constant of a mixer: two values a group (volume, then pitch), one snapshot.
AudioMixerConstant MixerConstantFor(const AudioMixerSource& source);

// Creates each mixer with its groups and snapshot through `create` (a class id and a path id in
// the scene's shared assets, from `firstPath` on) and lists them in `preload`.
class AudioMixerAssets
{
public:
    void Build(const std::vector<AudioMixerSource>& mixers, const std::function<Object*(int classID, int64_t pathID)>& create,
               int64_t firstPath, const std::function<void(Object*)>& preload);
    // "Mixer/Group", or null.
    AudioMixerGroup* FindGroup(const std::string& path) const;
    void Clear() { m_Groups.clear(); }

private:
    std::vector<std::pair<std::string, AudioMixerGroup*>> m_Groups;
};
