/*
 * Turns a baked tile blob into flat arrays of centre-relative vertices, detail triangles,
 * per-polygon records and tree nodes, then answers height queries against them. BuildDetailMesh
 * must run first, since the queries read the ranges it stores in each polygon's record. A height
 * pick goes from PickDetailPolyHeight through QueryDetailBVTree, which gathers candidate triangles
 * into batches, to PickHeightCallback, which keeps the best height so far between batches.
 */
#include "Runtime/Navigation/Carving/DetailMesh.h"
#include "Runtime/Navigation/NavMeshGeometry.h"
#include "Runtime/Navigation/NavMeshTypes.h"

#include <algorithm>
#include <cstring>

namespace
{
struct Item
{
    float bmin[3], bmax[3];
    int tri;
};

// Appends the subtree for items[first, end) depth first, each node ahead of its children, so a
// walk needs no child links. The range must hold at least one item, and its items are reordered in
// place.
void BuildTree(Item* items, int first, int end, dynamic_array<DetailNode>& out)
{
    const size_t index = out.size();
    DetailNode node;
    for (int k = 0; k < 3; ++k)
    {
        node.bmin[k] = items[first].bmin[k];
        node.bmax[k] = items[first].bmax[k];
    }
    for (int i = first + 1; i < end; ++i)
        for (int k = 0; k < 3; ++k)
        {
            node.bmin[k] = std::min(node.bmin[k], items[i].bmin[k]);
            node.bmax[k] = std::max(node.bmax[k], items[i].bmax[k]);
        }
    // Placeholder until the subtree is complete. The node is pushed now to take the slot before
    // its children, and later writes use out[index] because the recursive pushes can move the
    // array's storage.
    node.i = 0;
    out.push_back(node);
    if (end - first <= 1)
    {
        out[index].i = items[first].tri;
        return;
    }
    const float ex = node.bmax[0] - node.bmin[0], ey = node.bmax[1] - node.bmin[1], ez = node.bmax[2] - node.bmin[2];
    int axis = ey > ex ? 1 : 0;
    if (ez > (axis == 1 ? ey : ex))
        axis = 2;
    std::sort(items + first, items + end, [axis](const Item& a, const Item& b) {
        return (a.bmin[axis] + a.bmax[axis]) < (b.bmin[axis] + b.bmax[axis]);
    });
    // Splitting by count leaves both halves non-empty, so the recursion ends even if all centres
    // coincide.
    const int mid = first + (end - first) / 2;
    BuildTree(items, first, mid, out);
    BuildTree(items, mid, end, out);
    // Minus the number of nodes below this one. Two triangles give root, leaf, leaf, so the root
    // gets -(3 - 0 - 1) = -2; an inner node is always negative and can't be mistaken for a leaf
    // holding triangle 0.
    out[index].i = -int32_t(out.size() - index - 1);
}
} // namespace

void BuildDetailMesh(const unsigned char* data, DetailMesh& out)
{
    const NavTileHeader* h = reinterpret_cast<const NavTileHeader*>(data);
    // The sections follow the header back to back, so each pointer depends on the counts of the
    // sections before it.
    const unsigned char* p = data + sizeof(NavTileHeader);
    const float* verts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(h->vertCount);
    const NavPoly* polys = reinterpret_cast<const NavPoly*>(p);
    p += 32 * size_t(h->polyCount);
    const NavDetailSubMesh* dm = reinterpret_cast<const NavDetailSubMesh*>(p);
    p += 12 * size_t(h->detailMeshCount);
    const float* dverts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(h->detailVertCount);
    const uint16_t* dtris = reinterpret_cast<const uint16_t*>(p);

    const Vector3f centre((h->bmin[0] + h->bmax[0]) * 0.5f, (h->bmin[1] + h->bmax[1]) * 0.5f, (h->bmin[2] + h->bmax[2]) * 0.5f);
    out.verts.clear();
    out.verts.reserve(size_t(h->vertCount + h->detailVertCount));
    out.tris.resize_initialized(size_t(h->detailTriCount) * 4, 0);
    out.polys.resize_initialized(size_t(h->detailMeshCount), DetailPolyRecord{});
    out.nodes.clear();
    for (int pi = 0; pi < h->polyCount; ++pi)
    {
        const NavPoly& poly = polys[pi];
        const NavDetailSubMesh& d = dm[pi];
        DetailPolyRecord& r = out.polys[size_t(pi)];
        r.vertBase = int32_t(out.verts.size());
        r.vertCount = poly.vertCount + d.vertCount;
        r.triBase = int32_t(d.triBase);
        r.triCount = d.triCount;
        r.nodeBase = r.nodeCount = 0;
        // The polygon's own corners go first and its extra detail vertices after them, because
        // triangle indices count from vertBase across both groups.
        for (int k = 0; k < poly.vertCount; ++k)
            out.verts.push_back(Vector3f(&verts[poly.verts[k] * 3]) - centre);
        for (int k = 0; k < d.vertCount; ++k)
            out.verts.push_back(Vector3f(&dverts[(d.vertBase + k) * 3]) - centre);
        std::memcpy(&out.tris[size_t(d.triBase) * 4], &dtris[size_t(d.triBase) * 4], sizeof(uint16_t) * 4 * d.triCount);
    }
    int64_t total = 0;
    int largest = 0;
    for (size_t pi = 0; pi < out.polys.size(); ++pi)
        if (out.polys[pi].triCount > 6)
        {
            total += out.polys[pi].triCount;
            largest = std::max(largest, int(out.polys[pi].triCount));
        }
    if (total == 0)
        return;
    // A tree over n triangles has 2n - 1 nodes, 13 for 7 triangles, so this is enough for all the
    // trees.
    out.nodes.reserve(size_t(2 * total));
    dynamic_array<Item> items(kMemTempAlloc);
    items.resize_initialized(size_t(largest), Item{});
    dynamic_array<DetailNode> scratch(kMemTempAlloc);
    for (size_t pi = 0; pi < out.polys.size(); ++pi)
    {
        DetailPolyRecord& r = out.polys[pi];
        if (r.triCount <= 6)
            continue;
        for (int t = 0; t < r.triCount; ++t)
        {
            const uint16_t* tri = &out.tris[size_t(r.triBase + t) * 4];
            Item& it = items[size_t(t)];
            for (int k = 0; k < 3; ++k)
            {
                it.bmin[k] = 3.4e38f;
                it.bmax[k] = -3.4e38f;
            }
            for (int c = 0; c < 3; ++c)
            {
                const Vector3f& v = out.verts[size_t(r.vertBase + tri[c])];
                for (int k = 0; k < 3; ++k)
                {
                    it.bmin[k] = std::min(it.bmin[k], v[k]);
                    it.bmax[k] = std::max(it.bmax[k], v[k]);
                }
            }
            it.tri = t;
        }
        scratch.clear();
        BuildTree(items.data(), 0, r.triCount, scratch);
        r.nodeBase = int32_t(out.nodes.size());
        r.nodeCount = int32_t(scratch.size());
        for (size_t k = 0; k < scratch.size(); ++k)
            out.nodes.push_back(scratch[k]);
    }
}

// Walks the polygon's tree without a stack. Only x and z are tested, so the y of the box has no
// effect, and a polygon without a tree passes on all its triangles untested.
void QueryDetailBVTree(const DetailMesh& mesh, const DetailPolyRecord& poly, const Vector3f& bmin, const Vector3f& bmax,
                       QueryDetailBVTreeCallback& cb)
{
    int batch[32];
    int n = 0;
    auto add = [&](int tri) {
        // A full batch goes out only when another triangle arrives, so 70 hits are sent as 32, 32
        // and, after the walk, 6.
        if (n == 32)
        {
            cb.ProcessTriangles(mesh, poly, batch, n);
            n = 0;
        }
        batch[n++] = tri;
    };
    if (poly.nodeCount < 1)
    {
        for (int t = 0; t < poly.triCount; ++t)
            add(poly.triBase + t);
    }
    else
    {
        int i = 0;
        while (i < poly.nodeCount)
        {
            const DetailNode& node = mesh.nodes[size_t(poly.nodeBase + i)];
            const bool overlap = node.bmin[0] <= bmax.x && node.bmax[0] >= bmin.x && node.bmin[2] <= bmax.z && node.bmax[2] >= bmin.z;
            const bool leaf = node.i >= 0;
            if (leaf && overlap)
                add(poly.triBase + node.i);
            // Stepping by one enters an overlapping inner node or passes a leaf. A missed inner
            // node with i = -2 advances by 1 + 2 = 3.
            if (overlap || leaf)
                ++i;
            else
                i += 1 - node.i; // skip the node and its subtree
        }
    }
    if (n > 0)
        cb.ProcessTriangles(mesh, poly, batch, n);
}

void PickHeightCallback::ProcessTriangles(const DetailMesh& mesh, const DetailPolyRecord& poly, const int* tris, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const uint16_t* t = &mesh.tris[size_t(tris[i]) * 4];
        const Vector3f& a = mesh.verts[size_t(poly.vertBase + t[0])];
        const Vector3f& b = mesh.verts[size_t(poly.vertBase + t[1])];
        const Vector3f& c = mesh.verts[size_t(poly.vertBase + t[2])];
        float h;
        if (HeightInTriangle(position.GetPtr(), a.GetPtr(), b.GetPtr(), c.GetPtr(), h))
        {
            // Containing the point beats any edge distance. A best of 0 turns off the edge
            // fallback for later triangles, though a later one that also contains the point still
            // replaces the height.
            height = h;
            best = 0.0f;
            continue;
        }
        if (!(best > 0.0f))
            continue;
        const Vector3f* e[3][2] = { { &a, &b }, { &b, &c }, { &c, &a } };
        float bestD = 3.4e38f, cand = height;
        for (auto& edge : e)
        {
            float u;
            const float d = HorizontalSegmentDistance(position.GetPtr(), edge[0]->GetPtr(), edge[1]->GetPtr(), u);
            if (d < bestD)
            {
                bestD = d;
                // Height at the nearest point of the edge: from y 2 to y 4 with u = 0.25 gives
                // 2.5.
                cand = edge[0]->y + (edge[1]->y - edge[0]->y) * u;
            }
        }
        if (bestD < best)
        {
            height = cand;
            best = bestD;
        }
    }
}

// The position must be relative to the tile centre, like the vertices. If no triangle reaches the
// callback, position.y comes back unchanged.
float PickDetailPolyHeight(const DetailMesh& mesh, int polyIndex, const Vector3f& position)
{
    PickHeightCallback cb;
    cb.position = position;
    cb.height = position.y;
    cb.best = 3.4028235e38f;
    const Vector3f bmin(position.x - 0.1f, position.y, position.z - 0.1f);
    const Vector3f bmax(position.x + 0.1f, position.y, position.z + 0.1f);
    QueryDetailBVTree(mesh, mesh.polys[size_t(polyIndex)], bmin, bmax, cb);
    return cb.height;
}
