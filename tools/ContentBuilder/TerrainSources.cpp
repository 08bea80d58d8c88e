/*
 * Turns the JSON form of a terrain into a TerrainSource, checking each value as it is read. Paths,
 * rects, ranges and list lengths go through small helpers, which report a mistake through the node
 * that holds it, so the message names the field. The order of reading matters: the size comes
 * before the rects and positions that are checked against it, and layers and prototypes come
 * before the entries that name them by index. Fields the source leaves out keep the defaults of
 * TerrainSource.
 */
#include "tools/ContentBuilder/TerrainSources.h"

#include "tools/ContentBuilder/SourceNode.h"

namespace
{
using Node = SourceNode;

// Reads the file a node names into `bytes` and returns its path. The checks stand before the read
// and count on Fail not returning, so a refused path is never passed to the reader.
std::string File(const Node& n, const TerrainFileReader& readFile, std::string* bytes)
{
    const std::string path = n.String();
    if (path.empty() || path[0] == '/')
        n.Fail("must be a path relative to the content folder");
    // Looks for ".." as a whole path segment, not as part of a name: "a/../b" has it at 2 with a
    // slash on both sides and is refused, while "a..b" passes because an "a" stands before the
    // dots.
    for (size_t at = 0; (at = path.find("..", at)) != std::string::npos; at += 2)
        if ((at == 0 || path[at - 1] == '/') && (at + 2 == path.size() || path[at + 2] == '/'))
            n.Fail("must not leave the content folder");
    if (!readFile(path, bytes))
        n.Fail("cannot read " + path);
    return path;
}

// A rect inside the terrain, min before max.
std::array<float, 4> Rect(const Node& n, const TerrainSource& t)
{
    // This range only bounds the numbers; the real limit comes below from the terrain's size, so
    // t.size must be set before any rect is read.
    const std::array<float, 4> r = n.Floats<4>(0.0f, 100000.0f);
    if (r[0] > r[2] || r[1] > r[3])
        n.Fail("must be [xMin, zMin, xMax, zMax] with min at most max");
    // Entries 2 and 3 are the far x and z, held against size[0] and size[2]; size[1] is the height
    // and plays no part. With the default size, [0, 0, 64, 64] fits and [0, 0, 65, 10] is refused.
    if (r[2] > t.size[0] || r[3] > t.size[2])
        n.Fail("must lie inside the terrain's size");
    return r;
}

// Reads a field that is one number or a [min, max] pair, held to `least` and `most`. One number
// stands for both ends, so "width": 2 gives {2, 2}. A missing key returns the fallback unchecked,
// which the callers use to keep the struct's own default.
std::array<float, 2> Range(const Node& parent, const char* key, std::array<float, 2> fallback, float least, float most)
{
    if (!parent.Has(key))
        return fallback;
    const Node n = parent.At(key);
    if (!n.IsArray())
    {
        const float v = n.Float(least, most);
        return {v, v};
    }
    const std::array<float, 2> r = n.Floats<2>(least, most);
    if (r[0] > r[1])
        n.Fail("must be [min, max] with min at most max");
    return r;
}

// Refuses a list longer than `most`. The limits go with the index ranges used further down: 8
// layers with indices 0 to 7, and 16 prototypes with 0 to 15.
int Count(const Node& list, size_t most, const char* what)
{
    if (list.Size() > most)
        list.Fail(std::string("at most ") + std::to_string(most) + " " + what);
    return int(list.Size());
}
} // namespace

// Fills `out` in place. Single values are overwritten but lists are appended to, so `out` should
// be freshly made; when a check fails, it keeps what was read up to then.
void ReadTerrainSource(const Node& n, const TerrainFileReader& readFile, TerrainSource* out)
{
    n.ExpectObject({"type", "enabled", "size", "heightmap", "layers", "paint", "alphamapResolution", "baseMapResolution", "trees",
                    "details", "pixelError", "basemapDistance", "treeDistance", "treeBillboardDistance", "treeCrossFadeLength",
                    "detailDistance", "detailDensity", "material", "collider"});
    TerrainSource& t = *out;
    if (n.Has("size"))
        t.size = n.At("size").Floats<3>(1.0f, 10000.0f);
    if (n.Has("heightmap"))
    {
        const Node h = n.At("heightmap");
        h.ExpectObject({"resolution", "png", "hills", "flatten"});
        if (h.Has("resolution"))
        {
            const Node r = h.At("resolution");
            t.resolution = int(r.Integer(17, 513));
            // A side of N samples has N - 1 cells, which must be a power of two. For 65 the test
            // is 64 & 63 = 0 and passes; for 100 it is 99 & 98 = 98 and fails.
            const int cells = t.resolution - 1;
            if ((cells & (cells - 1)) != 0)
                r.Fail("must be 17, 33, 65, 129, 257 or 513");
        }
        if (h.Has("png") && h.Has("hills"))
            h.Fail("takes \"png\" or \"hills\", not both");
        if (h.Has("png"))
            t.heightPng = File(h.At("png"), readFile, &t.heightPngBytes);
        if (h.Has("hills"))
        {
            const Node g = h.At("hills");
            g.ExpectObject({"seed", "scale", "height"});
            // Naming "hills" is enough to turn them on: an empty object keeps the default seed,
            // scale and height.
            t.hills = true;
            if (g.Has("seed"))
                t.hillSeed = uint32_t(g.At("seed").Integer(0, 0xFFFFFFFFll));
            if (g.Has("scale"))
                t.hillScale = g.At("scale").Float(0.5f, 10000.0f);
            if (g.Has("height"))
                t.hillHeight = g.At("height").Float(0.0f, 1.0f);
        }
        if (h.Has("flatten"))
        {
            const Node list = h.At("flatten");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node f = list.Item(i);
                f.ExpectObject({"rect", "height"});
                TerrainRectSource r;
                r.rect = Rect(f.At("rect"), t);
                t.flatten.emplace_back(r, f.Has("height") ? f.At("height").Float(0.0f, 1.0f) : 0.0f);
            }
        }
    }
    if (n.Has("layers"))
    {
        const Node list = n.At("layers");
        Count(list, 8, "layers");
        for (size_t i = 0; i < list.Size(); ++i)
        {
            const Node l = list.Item(i);
            l.ExpectObject({"texture", "tileSize"});
            TerrainLayerSource layer;
            layer.texture = File(l.At("texture"), readFile, &layer.textureBytes);
            if (l.Has("tileSize"))
                layer.tileSize = l.At("tileSize").Floats<2>(0.01f, 10000.0f);
            t.layers.push_back(layer);
        }
    }
    if (n.Has("paint"))
    {
        const Node list = n.At("paint");
        for (size_t i = 0; i < list.Size(); ++i)
        {
            const Node p = list.Item(i);
            p.ExpectObject({"layer", "rect", "strength"});
            TerrainPaintSource paint;
            paint.layer = int(p.At("layer").Integer(0, 7));
            // The range above only bounds the number; this ties it to the layers read just before.
            // With two layers, index 2 is refused, and without layers any paint entry is.
            if (size_t(paint.layer) >= t.layers.size())
                p.At("layer").Fail("names no layer of this terrain");
            paint.rect = Rect(p.At("rect"), t);
            if (p.Has("strength"))
                paint.strength = p.At("strength").Float(0.0f, 1.0f);
            t.paint.push_back(paint);
        }
    }
    // Leaves `value` alone when the key is absent. Both calls pass a `least` above zero, which the
    // test needs, since 0 & -1 is 0 and would pass. As an example, 96 & 95 is 64, so 96 is
    // refused.
    auto power = [&](const char* key, int& value, int least, int most) {
        if (!n.Has(key))
            return;
        const Node r = n.At(key);
        value = int(r.Integer(least, most));
        if ((value & (value - 1)) != 0)
            r.Fail("must be a power of two");
    };
    power("alphamapResolution", t.alphamapResolution, 16, 2048);
    power("baseMapResolution", t.baseMapResolution, 16, 2048);
    if (n.Has("trees"))
    {
        const Node trees = n.At("trees");
        trees.ExpectObject({"prototypes", "instances", "scatter"});
        if (trees.Has("prototypes"))
        {
            const Node list = trees.At("prototypes");
            Count(list, 16, "tree prototypes");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node p = list.Item(i);
                p.ExpectObject({"trunk", "crown", "bark", "leaves", "bendFactor"});
                TerrainTreePrototypeSource q;
                if (p.Has("trunk"))
                    q.trunk = p.At("trunk").Floats<2>(0.01f, 100.0f);
                if (p.Has("crown"))
                    q.crown = p.At("crown").Floats<2>(0.01f, 100.0f);
                q.bark = p.At("bark").String();
                q.leaves = p.At("leaves").String();
                if (p.Has("bendFactor"))
                    q.bendFactor = p.At("bendFactor").Float(0.0f, 10.0f);
                t.treePrototypes.push_back(q);
            }
        }
        auto prototype = [&](const Node& p) {
            const int index = int(p.Integer(0, 15));
            if (size_t(index) >= t.treePrototypes.size())
                p.Fail("names no tree prototype of this terrain");
            return index;
        };
        // An entry without "prototype" takes index 0 without going through the check above, so one
        // prototype must exist by then. Only the keys are looked at: an empty "instances" list
        // without prototypes is refused as well.
        if ((trees.Has("instances") || trees.Has("scatter")) && t.treePrototypes.empty())
            trees.Fail("trees need at least one prototype");
        if (trees.Has("instances"))
        {
            const Node list = trees.At("instances");
            Count(list, 100000, "trees");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node p = list.Item(i);
                p.ExpectObject({"prototype", "position", "scale", "color"});
                TerrainTreeSource tree;
                tree.prototype = p.Has("prototype") ? prototype(p.At("prototype")) : 0;
                const std::array<float, 2> at = p.At("position").Floats<2>(0.0f, 100000.0f);
                // The two numbers are x and z, so the second is held against size[2]. The far edge
                // itself still counts as on the terrain.
                if (at[0] > t.size[0] || at[1] > t.size[2])
                    p.At("position").Fail("must lie on the terrain");
                tree.position = at;
                tree.scale = Range(p, "scale", tree.scale, 0.01f, 100.0f);
                if (p.Has("color"))
                    tree.color = p.At("color").Floats<4>(0.0f, 1.0f);
                t.trees.push_back(tree);
            }
        }
        if (trees.Has("scatter"))
        {
            const Node list = trees.At("scatter");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node p = list.Item(i);
                p.ExpectObject({"prototype", "count", "seed", "rect", "width", "height"});
                TerrainTreeScatterSource s;
                s.prototype = p.Has("prototype") ? prototype(p.At("prototype")) : 0;
                // The limit holds for each scatter entry on its own, and 0 is accepted.
                s.count = int(p.At("count").Integer(0, 100000));
                if (p.Has("seed"))
                    s.seed = uint32_t(p.At("seed").Integer(0, 0xFFFFFFFFll));
                s.rect = p.Has("rect") ? Rect(p.At("rect"), t) : std::array<float, 4>{0, 0, t.size[0], t.size[2]};
                s.width = Range(p, "width", s.width, 0.01f, 100.0f);
                s.height = Range(p, "height", s.height, 0.01f, 100.0f);
                t.scatter.push_back(s);
            }
        }
    }
    if (n.Has("details"))
    {
        const Node d = n.At("details");
        d.ExpectObject({"prototypes", "resolution", "patchResolution", "fill"});
        if (d.Has("resolution"))
            t.detailResolution = int(d.At("resolution").Integer(8, 4096));
        if (d.Has("patchResolution"))
            t.detailPatchResolution = int(d.At("patchResolution").Integer(8, 128));
        // Runs on the final values, defaults included, so giving one of the two can fail against
        // the default of the other: resolution 24 with the default patch of 16 leaves 8 over and
        // is refused, while 32 passes.
        if (t.detailResolution % t.detailPatchResolution != 0)
            d.Fail("resolution must be a whole number of patches (patchResolution)");
        if (d.Has("prototypes"))
        {
            const Node list = d.At("prototypes");
            Count(list, 16, "detail prototypes");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node p = list.Item(i);
                p.ExpectObject({"texture", "mode", "width", "height", "healthyColor", "dryColor", "noiseSpread"});
                TerrainDetailPrototypeSource q;
                q.texture = File(p.At("texture"), readFile, &q.textureBytes);
                // Choice gives a position in its list, which is not the stored mode: "grass" is at
                // 1 and becomes 2, "billboard" is at 0 and stays 0.
                if (p.Has("mode"))
                    q.mode = p.At("mode").Choice({"billboard", "grass"}) == 1 ? 2 : 0;
                q.width = Range(p, "width", q.width, 0.01f, 100.0f);
                q.height = Range(p, "height", q.height, 0.01f, 100.0f);
                if (p.Has("healthyColor"))
                    q.healthyColor = p.At("healthyColor").Floats<4>(0.0f, 1.0f);
                if (p.Has("dryColor"))
                    q.dryColor = p.At("dryColor").Floats<4>(0.0f, 1.0f);
                if (p.Has("noiseSpread"))
                    q.noiseSpread = p.At("noiseSpread").Float(0.0f, 100.0f);
                t.detailPrototypes.push_back(q);
            }
        }
        if (d.Has("fill"))
        {
            const Node list = d.At("fill");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node f = list.Item(i);
                f.ExpectObject({"prototype", "density", "rect"});
                TerrainDetailFillSource fill;
                fill.prototype = int(f.At("prototype").Integer(0, 15));
                if (size_t(fill.prototype) >= t.detailPrototypes.size())
                    f.At("prototype").Fail("names no detail prototype of this terrain");
                if (f.Has("density"))
                    fill.density = int(f.At("density").Integer(1, 16));
                fill.rect = f.Has("rect") ? Rect(f.At("rect"), t) : std::array<float, 4>{0, 0, t.size[0], t.size[2]};
                t.detailFill.push_back(fill);
            }
        }
    }
    auto number = [&](const char* key, float& value, float least, float most) {
        if (n.Has(key))
            value = n.At(key).Float(least, most);
    };
    number("pixelError", t.pixelError, 1.0f, 200.0f);
    number("basemapDistance", t.basemapDistance, 0.0f, 20000.0f);
    number("treeDistance", t.treeDistance, 0.0f, 5000.0f);
    number("treeBillboardDistance", t.treeBillboardDistance, 5.0f, 2000.0f);
    number("treeCrossFadeLength", t.treeCrossFadeLength, 0.0f, 200.0f);
    number("detailDistance", t.detailDistance, 0.0f, 250.0f);
    number("detailDensity", t.detailDensity, 0.0f, 1.0f);
    // The position in this list is the number stored in materialType, so changing the order of the
    // names would change what existing scenes get.
    if (n.Has("material"))
        t.materialType = n.At("material").Choice({"standard", "diffuse", "specular"});
    if (n.Has("collider"))
        t.collider = n.At("collider").Bool();
}
