/*
 * Turns the mixer list of a scene source into mixer, group and snapshot objects. Reading validates
 * names and parents, then each mixer is packed into one constant block, and the objects take their
 * ids from that block. A group's position in its mixer ties everything together: it selects its
 * GUID, its two snapshot values and its parent link, so the group order must stay the same from
 * reading to building.
 */
#include "tools/ContentBuilder/AudioContent.h"

#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Audio/mixer/AudioMixerConstant.h"
#include "tools/ContentBuilder/SourceNode.h"

namespace
{
void AppendName(dynamic_array<char>& buffer, const std::string& name)
{
    for (size_t i = 0; i <= name.size(); ++i) // with its NUL
        buffer.push_back(name.c_str()[i]);
}

// Stable across builds and apart for every group of the content: the name's hash and where it sits.
MixerGUID GuidFor(const std::string& mixer, const std::string& part, uint32_t index, uint32_t kind)
{
    MixerGUID g;
    g.data[0] = MixerNameHash((mixer + "/" + part).c_str());
    g.data[1] = MixerNameHash(mixer.c_str());
    // Group 0 and the snapshot share index 0 and are told apart by `kind`. As name and index both
    // enter, renaming or moving a group changes its id.
    g.data[2] = index + 1;
    g.data[3] = kind;
    return g;
}

constexpr uint32_t kGroupGuid = 0x47525031;    // "GRP1"
constexpr uint32_t kSnapshotGuid = 0x534E5031; // "SNP1"
const char* const kSnapshotName = "Snapshot";

std::string Name(const SourceNode& n)
{
    const std::string s = n.String();
    // The slash is reserved as the separator in the "mixer/group" keys that FindGroup compares.
    if (s.empty() || s.find('/') != std::string::npos)
        n.Fail("a name is not empty and has no \"/\"");
    return s;
}
} // namespace

void ReadAudioMixers(const SourceNode& root, std::vector<AudioMixerSource>* out)
{
    if (!root.Has("audioMixers"))
        return;
    const SourceNode list = root.At("audioMixers");
    for (size_t i = 0; i < list.Size(); ++i)
    {
        const SourceNode m = list.Item(i);
        m.ExpectObject({"name", "groups"});
        AudioMixerSource mixer;
        mixer.name = Name(m.At("name"));
        // Names must be unique because groups are looked up by mixer and group name; a repeat
        // would hide the later one.
        for (const AudioMixerSource& other : *out)
            if (other.name == mixer.name)
                m.At("name").Fail("another mixer of the scene has this name");
        const SourceNode groups = m.At("groups");
        if (groups.Size() == 0)
            groups.Fail("a mixer has at least its master group");
        for (size_t k = 0; k < groups.Size(); ++k)
        {
            const SourceNode g = groups.Item(k);
            g.ExpectObject({"name", "parent", "volume", "pitch"});
            AudioMixerGroupSource group;
            group.name = Name(g.At("name"));
            for (const AudioMixerGroupSource& other : mixer.groups)
                if (other.name == group.name)
                    g.At("name").Fail("another group of the mixer has this name");
            if (k == 0 && g.Has("parent"))
                g.At("parent").Fail("the first group is the master: it has no parent");
            if (k > 0)
            {
                const SourceNode parent = g.At("parent");
                const std::string name = parent.String();
                // Only groups already read are searched, so a parent's index is below its child's.
                // That excludes cycles and self-parenting, and Build relies on it to find the
                // parent already created.
                for (size_t p = 0; p < mixer.groups.size(); ++p)
                    if (mixer.groups[p].name == name)
                        group.parent = int32_t(p);
                if (group.parent < 0)
                    parent.Fail("names no group before this one");
            }
            if (g.Has("volume"))
                group.volume = g.At("volume").Float(-80.0f, 20.0f);
            if (g.Has("pitch"))
                group.pitch = g.At("pitch").Float(0.01f, 10.0f);
            mixer.groups.push_back(group);
        }
        out->push_back(mixer);
    }
}

AudioMixerConstant MixerConstantFor(const AudioMixerSource& source)
{
    AudioMixerConstant c;
    SnapshotConstant snapshot;
    snapshot.nameHash = MixerNameHash(kSnapshotName);
    for (size_t i = 0; i < source.groups.size(); ++i)
    {
        const AudioMixerGroupSource& g = source.groups[i];
        GroupConstant group;
        group.parentConstantIndex = g.parent;
        // Volume and pitch alternate in the snapshot's values: group 3 uses 6 and 7. The two
        // pushes below must keep this order.
        group.volumeIndex = uint32_t(2 * i);
        group.pitchIndex = uint32_t(2 * i + 1);
        c.groups.push_back(group);
        c.groupGUIDs.push_back(GuidFor(source.name, g.name, uint32_t(i), kGroupGuid));
        AppendName(c.groupNameBuffer, g.name);
        snapshot.values.push_back(g.volume);
        snapshot.values.push_back(g.pitch);
    }
    c.snapshots.push_back(snapshot);
    c.snapshotGUIDs.push_back(GuidFor(source.name, kSnapshotName, 0, kSnapshotGuid));
    AppendName(c.snapshotNameBuffer, kSnapshotName);
    return c;
}

// Path ids are handed out in sequence, the mixer first, then its groups, then its snapshot. From
// 100, a mixer with two groups takes 100 to 103 and the next one starts at 104.
void AudioMixerAssets::Build(const std::vector<AudioMixerSource>& mixers, const std::function<Object*(int, int64_t)>& create, int64_t firstPath,
                             const std::function<void(Object*)>& preload)
{
    int64_t path = firstPath;
    for (const AudioMixerSource& source : mixers)
    {
        AudioMixer* mixer = static_cast<AudioMixer*>(create(AudioMixer::kClassID, path++));
        mixer->SetName(source.name.c_str());
        const AudioMixerConstant constant = MixerConstantFor(source);
        mixer->SetConstant(constant);
        for (size_t i = 0; i < source.groups.size(); ++i)
        {
            AudioMixerGroup* group = static_cast<AudioMixerGroup*>(create(AudioMixerGroup::kClassID, path++));
            group->SetName(source.groups[i].name.c_str());
            group->m_AudioMixer = PPtr<AudioMixer>(mixer);
            group->m_GroupID = constant.groupGUIDs[i];
            // m_Groups also holds the groups of earlier mixers, and i of its entries belong to
            // this one, so size - i is this mixer's first. With 4 earlier groups, i = 2 and parent
            // 1, that is 6 - 2 + 1 = 5. The group itself must be appended only afterwards, or the
            // index would be off by one.
            if (source.groups[i].parent >= 0)
                m_Groups[m_Groups.size() - i + size_t(source.groups[i].parent)].second->m_Children.push_back(PPtr<AudioMixerGroup>(group));
            if (i == 0)
                mixer->m_MasterGroup = PPtr<AudioMixerGroup>(group);
            m_Groups.emplace_back(source.name + "/" + source.groups[i].name, group);
            // The callback gets the group before its children are linked, since later groups add
            // themselves to it.
            preload(group);
        }
        AudioMixerSnapshot* snapshot = static_cast<AudioMixerSnapshot*>(create(AudioMixerSnapshot::kClassID, path++));
        snapshot->SetName(kSnapshotName);
        snapshot->m_AudioMixer = PPtr<AudioMixer>(mixer);
        snapshot->m_SnapshotID = constant.snapshotGUIDs[0];
        // The single snapshot holds the source's volumes and pitches and is also the one the mixer
        // starts with.
        mixer->m_Snapshots = {PPtr<AudioMixerSnapshot>(snapshot)};
        mixer->m_StartSnapshot = PPtr<AudioMixerSnapshot>(snapshot);
        preload(mixer);
        preload(snapshot);
    }
}

// Takes "mixer/group", compares it exactly with each entry in turn and returns null when none
// matches.
AudioMixerGroup* AudioMixerAssets::FindGroup(const std::string& path) const
{
    for (const auto& [name, group] : m_Groups)
        if (name == path)
            return group;
    return nullptr;
}
