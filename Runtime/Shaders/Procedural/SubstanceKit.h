// The procedural-texture kit: packages of graphs, a linker that joins the graphs of several
// materials into one binary, and an engine handle that evaluates a linked binary. Ours is a small
// deterministic generator: each output is a pattern computed from its uid and the values of the
// graph's inputs, so equal inputs always give equal pixels.
#pragma once

#include <array>
#include <cstdint>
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

// One linked graph in a binary: its uids renamed so that graphs of several materials never share
// one.
struct LinkedGraph
{
    KitGraph graph;
    uint32_t uidBase = 0;
};

class KitHandle
{
public:
    explicit KitHandle(std::vector<LinkedGraph> graphs) : m_Graphs(std::move(graphs)) {}
    size_t GetInputCount() const;
    // Index of an input by its linked uid; -1 when absent.
    int FindInput(uint32_t linkedUid) const;
    void SetInput(int index, const float value[4]);
    // Evaluates the outputs of the given linked uids; false for an unknown uid.
    bool Compute(const std::vector<uint32_t>& outputUids, std::map<uint32_t, GeneratedImage>& images) const;
    // 0 on success, as the kit answers; the record is 112 bytes.
    int SetHardwareResources(const uint8_t record[112]);
    const uint8_t* GetHardwareResources() const { return m_Resources; }
    const std::vector<LinkedGraph>& GetGraphs() const { return m_Graphs; }

private:
    std::vector<LinkedGraph> m_Graphs;
    std::vector<std::array<float, 4>> m_Values;
    uint8_t m_Resources[112] = {};
};

// Links the named graph of each package into one handle; the linked uid of a graph's input or
// output is uidBase + its uid. Null when a prototype is missing.
std::unique_ptr<KitHandle> LinkGraphs(const std::vector<const KitGraph*>& graphs);
} // namespace Procedural
