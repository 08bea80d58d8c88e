// Small generic helpers over the runtime's collections.
#pragma once

#include "Platform/Vantix/VantixCollections.h"

namespace Game::CollectionUtil
{
// Exchanges two entries through the indexer (both read first).
template<class T>
void Swap(const Vantix::ListRef<T>& list, int32_t i, int32_t j)
{
    T a = list->Get(i);
    T b = list->Get(j);
    list->Set(i, b);
    list->Set(j, a);
}
} // namespace Game::CollectionUtil
