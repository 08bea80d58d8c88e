/*
 * Turns pushed graphs into one linked binary and evaluates such a binary into images. The linker
 * moves each package into its own uid range, gathers layouts, fixed values and selected outputs
 * under the linked uids, and Link writes them out. OpenHandle reads the same fields in the same
 * order, so the two must change together. Graphs have to be pushed before they can be overridden,
 * fixed or selected, since those calls look uids up among the pushed graphs. On the handle,
 * SetInput stores values that Compute later hashes into pixels through Pattern.
 */
#include "Runtime/Shaders/Procedural/SubstanceKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Procedural
{
namespace
{
// Uids within a package must stay below this stride. With bases 0x10000 and 0x20000, a uid of
// 0x10005 in the first package would become 0x20005, the same as uid 5 in the second.
constexpr uint32_t kUidStride = 0x10000;
constexpr uint32_t kLinkedMagic = 0x4B4E4C5Au; // "ZLNK"

// Each step is reversible (shifted xor, multiplication by an odd number), so different inputs
// never collide in a single call. Zero maps to zero. Changing a constant changes the generated
// pixels.
uint32_t Mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}

struct Writer
{
    std::vector<uint8_t>& b;
    void U32(uint32_t v)
    {
        // Lowest byte first on any host: 0x00010002 is written as 02 00 01 00.
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void F32(float f)
    {
        uint32_t u;
        // Copies the bits, not the number, so NaN and negative zero survive the round trip.
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void Str(const std::string& s)
    {
        // A length prefix and no terminator, so names may be empty or contain zero bytes.
        U32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
};

// Every read checks the bytes left; a short or odd binary is refused whole.
struct Reader
{
    const std::vector<uint8_t>& b;
    size_t pos = 0;
    bool ok = true;
    uint32_t U32()
    {
        // Failure sticks: later reads return 0 and leave pos alone, so callers can read a group of
        // fields and test ok once. As pos never passes the end, the subtraction cannot wrap.
        if (!ok || b.size() - pos < 4)
            return ok = false, 0;
        uint32_t v = uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 | uint32_t(b[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    std::string Str()
    {
        const uint32_t n = U32();
        // The length is compared with the bytes left before the string is built, so a huge length
        // allocates nothing.
        if (!ok || b.size() - pos < n)
            return ok = false, std::string();
        std::string s(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + n));
        pos += n;
        return s;
    }
    // A count no bigger than the bytes left could hold.
    uint32_t Count()
    {
        // Assumes at least one byte per element, which ties the size of a following resize to the
        // size of the binary. A failed count returns 0, so the loop after it does nothing.
        const uint32_t n = U32();
        if (n > b.size() - pos)
            ok = false;
        return ok ? n : 0;
    }
};
} // namespace

size_t KitHandle::GetInputCount() const
{
    size_t n = 0;
    for (const LinkedGraph& g : m_Graphs)
        n += g.graph.inputs.size();
    return n;
}

bool KitHandle::GetInputDesc(size_t index, uint32_t& uid, int32_t& type) const
{
    // Input indices run through the graphs in order. With graphs of 2 and 3 inputs, index 3 skips
    // the first, becomes 1 and names the second input of the second graph.
    for (const LinkedGraph& g : m_Graphs)
    {
        if (index < g.graph.inputs.size())
        {
            uid = g.uidBase + g.graph.inputs[index].uid;
            type = g.graph.inputs[index].internalType;
            return true;
        }
        index -= g.graph.inputs.size();
    }
    return false;
}

int KitHandle::FindInput(uint32_t linkedUid) const
{
    uint32_t uid;
    int32_t type;
    for (size_t i = 0; GetInputDesc(i, uid, type); ++i)
        if (uid == linkedUid)
            return int(i);
    return -1;
}

void KitHandle::SetInput(int index, const float value[4])
{
    // Lets the -1 of FindInput be passed straight in and ignored.
    if (index < 0)
        return;
    // Storage appears on the first set, with zeros for the inputs not yet set; Pattern also takes
    // zeros when there is no storage, so both states give the same image.
    if (m_Values.size() < GetInputCount())
        m_Values.resize(GetInputCount(), {0, 0, 0, 0});
    if (size_t(index) < m_Values.size())
        std::memcpy(m_Values[size_t(index)].data(), value, sizeof(float) * 4);
}

const LinkedGraph* KitHandle::FindOutputGraph(uint32_t linkedUid, size_t& firstInput) const
{
    size_t counted = 0;
    for (const LinkedGraph& g : m_Graphs)
    {
        for (const KitOutput& o : g.graph.outputs)
            if (g.uidBase + o.uid == linkedUid)
            {
                // Set only when the output is found: the index, across all graphs, of the owner's
                // first input, which is where its values start in m_Values.
                firstInput = counted;
                return &g;
            }
        counted += g.graph.inputs.size();
    }
    return nullptr;
}

bool KitHandle::Pattern(uint32_t linkedUid, GeneratedImage& image) const
{
    size_t firstInput = 0;
    const LinkedGraph* owner = FindOutputGraph(linkedUid, firstInput);
    if (owner == nullptr)
        return false;
    // The seed folds in the output's uid within its graph and every input value of the graph
    // (a value fixed at link time replaces the pushed one).
    uint32_t seed = Mix(linkedUid - owner->uidBase);
    // The seed starts from the uid without its base, so a graph gives the same image wherever
    // linking placed it. Values are hashed by their bits, which makes 0.0 and -0.0 different
    // inputs.
    for (size_t i = 0; i < owner->graph.inputs.size(); ++i)
    {
        std::array<float, 4> v = firstInput + i < m_Values.size() ? m_Values[firstInput + i] : std::array<float, 4>{0, 0, 0, 0};
        // Replaces all four components. The integers become floats first, so a fixed 1 gives the
        // same seed as a pushed 1.0.
        if (auto f = owner->fixed.find(owner->uidBase + owner->graph.inputs[i].uid); f != owner->fixed.end())
            for (int c = 0; c < 4; ++c)
                v[size_t(c)] = float(f->second[size_t(c)]);
        for (float x : v)
        {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            seed = Mix(seed ^ bits);
        }
    }
    image = GeneratedImage();
    image.width = image.height = uint16_t(owner->graph.size);
    image.mipCount = 1;
    const size_t bytes = size_t(owner->graph.size) * size_t(owner->graph.size) * 4;
    // With an allocator, its refusal fails the output. Without one, the comma expression resizes
    // the vector and yields false, so control goes on.
    if (m_Allocator != nullptr ? !m_Allocator(image.pixels, bytes) : (image.pixels.resize(bytes), false))
        return false;
    for (size_t p = 0; p < image.pixels.size() / 4; ++p)
    {
        // Runs count pixels across the whole image, not per row: at size 16 a row holds 4 runs,
        // and row 1 starts with run 4. The sum may wrap, which is well defined for unsigned
        // values.
        const uint32_t v = Mix(seed + uint32_t(p) / 4); // 4-pixel runs: a visible pattern
        image.pixels[p * 4 + 0] = uint8_t(v);
        image.pixels[p * 4 + 1] = uint8_t(v >> 8);
        image.pixels[p * 4 + 2] = uint8_t(v >> 16);
        image.pixels[p * 4 + 3] = uint8_t(v >> 24);
    }
    return true;
}

bool KitHandle::Compute(const std::vector<uint32_t>& outputUids, std::map<uint32_t, GeneratedImage>& images) const
{
    // Stops at the first failure, leaving the outputs finished before it in the map. An output
    // without a layout keeps its raw pattern.
    for (uint32_t uid : outputUids)
    {
        GeneratedImage image;
        if (!Pattern(uid, image))
            return false;
        size_t firstInput = 0;
        const LinkedGraph* owner = FindOutputGraph(uid, firstInput);
        // owner cannot be null here, because Pattern has just found the same uid.
        auto layout = owner->layouts.find(uid);
        if (layout != owner->layouts.end())
        {
            image.format = layout->second.formatCode;
            GeneratedImage out = image;
            for (int c = 0; c < 4; ++c)
            {
                const ChannelSource& src = layout->second.channels[c];
                GeneratedImage source;
                // Sources are found by linked uid, so they may belong to another graph, but that
                // output must have been selected at link time and its image must have the same
                // size.
                if (!Pattern(src.uid, source) || source.pixels.size() != out.pixels.size())
                    return false;
                for (size_t p = 0; p < out.pixels.size(); p += 4)
                {
                    // The mask keeps the channel inside the pixel: 5 reads channel 1.
                    float v = source.pixels[p + size_t(src.channel & 3)] / 255.0f;
                    // Inverting with low 1 and high 0 turns byte 51 (0.2) into 0.8, stored as 204.
                    if (layout->second.levelsUsed)
                        v = src.low + v * (src.high - src.low);
                    // Clamping lets NaN through, and converting that to a byte is undefined.
                    if (std::isnan(v)) // levels read from a binary may be anything
                        v = 0;
                    // Adding 0.5 rounds to the nearest byte instead of down.
                    out.pixels[p + size_t(c)] = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
                }
            }
            image = std::move(out);
        }
        images[uid] = std::move(image);
    }
    return true;
}

int KitHandle::SetHardwareResources(const uint8_t record[112])
{
    // Only stores the record; the applied copy stays as it was until ApplyHardwareResources.
    std::memcpy(m_Resources, record, 112);
    return 0;
}

int KitHandle::ApplyHardwareResources()
{
    std::memcpy(m_Applied, m_Resources, 112);
    return 0;
}

int KitLinker::PushAssembly(const std::vector<KitGraph>& graphs)
{
    // An empty package is refused before it uses up a uid range.
    if (graphs.empty())
        return 1;
    // One assembly shares one uid range: its graphs' uids are distinct within the package.
    const uint32_t base = m_NextBase;
    m_NextBase += kUidStride;
    for (const KitGraph& graph : graphs)
    {
        m_Graphs.push_back(LinkedGraph{graph, base, {}, {}});
        // Called during the push, outputs first, so the receiver must be ready beforehand. In the
        // first package, output 3 is reported as 0x10003.
        if (m_Callback)
        {
            for (const KitOutput& o : graph.outputs)
                m_Callback(0, o.uid, base + o.uid);
            for (const KitInput& i : graph.inputs)
                m_Callback(1, i.uid, base + i.uid);
        }
    }
    return 0;
}

// The pointer goes into m_Graphs, so the next PushAssembly may invalidate it.
LinkedGraph* KitLinker::FindGraphOfOutput(uint32_t linkedUid)
{
    for (LinkedGraph& g : m_Graphs)
        for (const KitOutput& o : g.graph.outputs)
            if (g.uidBase + o.uid == linkedUid)
                return &g;
    return nullptr;
}

int KitLinker::OverrideOutput(uint32_t linkedUid, const OutputLayout& layout, uint32_t& newUid)
{
    LinkedGraph* g = FindGraphOfOutput(linkedUid);
    if (g == nullptr)
        return 1;
    // A second override of the same output replaces the first. The uid stays the same here; on
    // failure newUid is not written.
    g->layouts[linkedUid] = layout;
    newUid = linkedUid;
    return 0;
}

int KitLinker::FixInput(uint32_t linkedUid, const int32_t value[4])
{
    for (LinkedGraph& g : m_Graphs)
        for (const KitInput& i : g.graph.inputs)
            if (g.uidBase + i.uid == linkedUid)
            {
                g.fixed[linkedUid] = {value[0], value[1], value[2], value[3]};
                return 0;
            }
    return 1;
}

int KitLinker::ClearSelection()
{
    // Link does not clear the selection, so without this call earlier choices carry over into the
    // next binary.
    m_Selected.clear();
    return 0;
}

int KitLinker::SelectOutput(uint32_t linkedUid)
{
    // Only outputs of pushed graphs can be selected. Selecting one twice has no further effect, as
    // Link merely tests for presence.
    if (FindGraphOfOutput(linkedUid) == nullptr)
        return 3;
    m_Selected.push_back(linkedUid);
    return 0;
}

int KitLinker::Link(std::vector<uint8_t>& bytes)
{
    // Tested before the clear, so a failed link leaves the caller's bytes untouched.
    if (m_Graphs.empty())
        return 1;
    bytes.clear();
    Writer w{bytes};
    w.U32(kLinkedMagic);
    w.U32(uint32_t(m_Graphs.size()));
    for (const LinkedGraph& g : m_Graphs)
    {
        w.Str(g.graph.prototypeName);
        w.U32(g.uidBase);
        w.U32(uint32_t(g.graph.size));
        w.U32(uint32_t(g.graph.inputs.size()));
        for (const KitInput& i : g.graph.inputs)
        {
            w.Str(i.name);
            w.U32(i.uid);
            w.U32(uint32_t(i.internalType));
        }
        // Outputs nobody selected are left out of the binary.
        std::vector<KitOutput> kept;
        // Outputs keep the graph's order, not the order of selection. A graph with none selected
        // is still written with its inputs, so input indices do not shift.
        for (const KitOutput& o : g.graph.outputs)
            if (std::find(m_Selected.begin(), m_Selected.end(), g.uidBase + o.uid) != m_Selected.end())
                kept.push_back(o);
        w.U32(uint32_t(kept.size()));
        for (const KitOutput& o : kept)
        {
            w.U32(o.uid);
            w.U32(uint32_t(o.type));
        }
        // Layouts are written even for unselected outputs. The map iterates by uid, so the order
        // of the overrides does not affect the bytes.
        w.U32(uint32_t(g.layouts.size()));
        for (const auto& [uid, l] : g.layouts)
        {
            w.U32(uid);
            w.U32(l.formatCode);
            w.U32(uint32_t(l.mipmaps));
            w.U32(l.levelsUsed ? 1 : 0);
            for (const ChannelSource& c : l.channels)
            {
                w.U32(c.uid);
                w.U32(uint32_t(c.channel));
                w.F32(c.low);
                w.F32(c.high);
            }
        }
        w.U32(uint32_t(g.fixed.size()));
        for (const auto& [uid, v] : g.fixed)
        {
            w.U32(uid);
            for (int32_t x : v)
                w.U32(uint32_t(x));
        }
    }
    return 0;
}

std::unique_ptr<KitHandle> OpenHandle(const std::vector<uint8_t>& bytes)
{
    Reader r{bytes};
    if (r.U32() != kLinkedMagic)
        return nullptr;
    std::vector<LinkedGraph> graphs(r.Count());
    for (LinkedGraph& g : graphs)
    {
        g.graph.prototypeName = r.Str();
        g.uidBase = r.U32();
        // Bounds an image to 1024 x 1024 x 4 bytes, 4 MiB. A negative size was written as a large
        // unsigned number and so also ends up as 1024.
        g.graph.size = int(std::min<uint32_t>(r.U32(), 1024));
        g.graph.inputs.resize(r.Count());
        for (KitInput& i : g.graph.inputs)
        {
            i.name = r.Str();
            i.uid = r.U32();
            i.internalType = int32_t(r.U32());
        }
        g.graph.outputs.resize(r.Count());
        for (KitOutput& o : g.graph.outputs)
        {
            o.uid = r.U32();
            o.type = int32_t(r.U32());
        }
        // Testing ok on each pass stops a truncated binary from adding entries under uid 0. If a
        // uid is repeated, the later entry overwrites the earlier.
        for (uint32_t n = r.Count(); n-- > 0 && r.ok;)
        {
            const uint32_t uid = r.U32();
            OutputLayout& l = g.layouts[uid];
            l.formatCode = uint8_t(r.U32());
            l.mipmaps = int32_t(r.U32());
            l.levelsUsed = r.U32() != 0;
            for (ChannelSource& c : l.channels)
            {
                c.uid = r.U32();
                c.channel = int32_t(r.U32());
                c.low = r.F32();
                c.high = r.F32();
            }
        }
        for (uint32_t n = r.Count(); n-- > 0 && r.ok;)
        {
            const uint32_t uid = r.U32();
            std::array<int32_t, 4>& v = g.fixed[uid];
            for (int32_t& x : v)
                x = int32_t(r.U32());
        }
        // Checked once per graph; until then failed reads have only filled in zeros and empty
        // strings.
        if (!r.ok)
            return nullptr;
    }
    // Also catches a failed graph count, where the loop never ran, and refuses bytes left over
    // after the last graph.
    if (!r.ok || r.pos != bytes.size())
        return nullptr;
    return std::make_unique<KitHandle>(std::move(graphs));
}
} // namespace Procedural
