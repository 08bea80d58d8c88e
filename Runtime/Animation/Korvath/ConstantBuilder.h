// Helpers for building constant blocks in code (asset tools, tests, benchmarks): counted arrays
// and pointer arrays allocated through a block's allocator.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Runtime/Animation/Korvath/Controller.h"

namespace korvath
{
namespace build
{
// Allocates n default-initialised elements and stores count and offset; returns the elements.
template<class T> T* Array(memory::Allocator& alloc, uint32_t& count, OffsetPtr<T>& ptr, uint32_t n)
{
    T* e = alloc.ConstructArray<T>(n);
    count = e ? n : 0u;
    ptr.Set(e);
    return e;
}

template<class T> T* Array(memory::Allocator& alloc, uint32_t& count, OffsetPtr<T>& ptr, std::initializer_list<T> values)
{
    T* e = Array(alloc, count, ptr, uint32_t(values.size()));
    uint32_t i = 0;
    if (e)
        for (const T& v : values)
            e[i++] = v;
    return e;
}

// Array of pointers to n new default records; returns the pointer array.
template<class T> OffsetPtr<T>* PointerArray(memory::Allocator& alloc, uint32_t& count, OffsetPtr<OffsetPtr<T>>& ptr, uint32_t n)
{
    OffsetPtr<T>* e = Array(alloc, count, ptr, n);
    for (uint32_t i = 0; e && i < n; ++i)
        e[i].Set(alloc.Construct<T>());
    return e;
}

// A value layout: one entry per parameter with its id and kind; indices numbered per kind.
ValueArrayConstant* ParameterLayout(memory::Allocator& alloc, std::initializer_list<ValueConstant> entries);
// A blend tree of one leaf playing clip index clip.
BlendTreeConstant* SingleClipTree(memory::Allocator& alloc, uint32_t clip, float duration = 1.0f);
// A 1D blend tree over parameter id with one leaf per threshold (clip indices firstClip, +1, ...).
BlendTreeConstant* Blend1dTree(memory::Allocator& alloc, uint32_t parameterId, std::initializer_list<float> thresholds,
                               uint32_t firstClip);
// A transition to destination with the given conditions.
TransitionConstant* Transition(memory::Allocator& alloc, uint32_t destination, std::initializer_list<ConditionConstant> conditions);
}
}
