// The procedural-texture kit: packages of graphs, a linker that joins the graphs of several
// materials into one binary, and an engine handle that evaluates a linked binary. Ours is a small
// deterministic generator: each output is a pattern computed from its uid and the values of the
// graph's inputs, so equal inputs always give equal pixels; an output's channel layout then
// picks, inverts or rescales channels of the patterns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Shaders/Procedural/ProceduralCache.h"

namespace Procedural
{
struct KitInput
{
    std::string name;
    uint32_t uid = 0;
    int32_t internalType = 0;
};

struct KitOutput
{
    uint32_t uid = 0;
    int32_t type = 0; // 1 diffuse, 2 normal, ... (kept as given)
};

struct KitGraph
{
    std::string prototypeName;
    std::vector<KitInput> inputs;
    std::vector<KitOutput> outputs;
    int size = 16; // width and height of the generated images
};

// One channel of an output: a channel (0-3, R G B A) of the pattern of a source uid, mapped from
// 0..1 to low..high when levels are used ((1, 0) inverts).
struct ChannelSource
{
    uint32_t uid = 0;
    int32_t channel = 0;
    float low = 0, high = 1;
};

struct OutputLayout
{
    uint8_t formatCode = 0;
    int32_t mipmaps = 0;
    ChannelSource channels[4];
    bool levelsUsed = false;
};

// One graph in a linked binary: uids are the graph's plus uidBase.
struct LinkedGraph
{
    KitGraph graph;
    uint32_t uidBase = 0;
    std::map<uint32_t, OutputLayout> layouts;           // by linked output uid
    std::map<uint32_t, std::array<int32_t, 4>> fixed;   // by linked input uid: values fixed at link
};

class KitHandle
{
public:
    explicit KitHandle(std::vector<LinkedGraph> graphs) : m_Graphs(std::move(graphs)) {}
    size_t GetInputCount() const;
    // The linked uid and value type of the input at an index; false past the last one.
    bool GetInputDesc(size_t index, uint32_t& uid, int32_t& type) const;
    // Index of an input by its linked uid; -1 when absent.
    int FindInput(uint32_t linkedUid) const;
    void SetInput(int index, const float value[4]);
    // Evaluates the outputs of the given linked uids; false for an unknown uid.
    bool Compute(const std::vector<uint32_t>& outputUids, std::map<uint32_t, GeneratedImage>& images) const;
    // 0 on success, as the kit answers; the record is 112 bytes.
    int SetHardwareResources(const uint8_t record[112]);
    // Puts the record last set into effect; 0 on success.
    int ApplyHardwareResources();
    const uint8_t* GetHardwareResources() const { return m_Resources; }
    const uint8_t* GetAppliedHardwareResources() const { return m_Applied; }
    const std::vector<LinkedGraph>& GetGraphs() const { return m_Graphs; }
    // Where the pixels of generated images come from; false: not allocated (the output fails).
    // Without one the handle allocates itself.
    using Allocator = bool (*)(std::vector<uint8_t>& bytes, size_t size);
    void SetAllocator(Allocator allocator) { m_Allocator = allocator; }

private:
    const LinkedGraph* FindOutputGraph(uint32_t linkedUid, size_t& firstInput) const;
    bool Pattern(uint32_t linkedUid, GeneratedImage& image) const;

    std::vector<LinkedGraph> m_Graphs;
    std::vector<std::array<float, 4>> m_Values;
    uint8_t m_Resources[112] = {};
    uint8_t m_Applied[112] = {};
    Allocator m_Allocator = nullptr;
};

// Joins graphs into one binary. Every pushed graph gets uids of its own; each renaming is
// reported through the callback (kind 0 an output, 1 an input) as the graph is pushed.
class KitLinker
{
public:
    using UidChanged = std::function<void(int kind, uint32_t oldUid, uint32_t newUid)>;
    explicit KitLinker(UidChanged callback) : m_Callback(std::move(callback)) {}
    // Pushes a package's graphs as one assembly; 0 on success.
    int PushAssembly(const std::vector<KitGraph>& graphs);
    // Format and channel layout of an output, by its linked uid; 0 on success, with the uid it
    // has from now on.
    int OverrideOutput(uint32_t linkedUid, const OutputLayout& layout, uint32_t& newUid);
    int FixInput(uint32_t linkedUid, const int32_t value[4]);
    int ClearSelection();
    int SelectOutput(uint32_t linkedUid);
    // The linked binary of the pushed graphs, keeping only selected outputs; 0 on success.
    int Link(std::vector<uint8_t>& bytes);

private:
    LinkedGraph* FindGraphOfOutput(uint32_t linkedUid);
    UidChanged m_Callback;
    std::vector<LinkedGraph> m_Graphs;
    std::vector<uint32_t> m_Selected;
    uint32_t m_NextBase = 0x10000;
};

// Opens a handle on linked bytes; null when they are not a linked binary.
std::unique_ptr<KitHandle> OpenHandle(const std::vector<uint8_t>& bytes);
} // namespace Procedural
