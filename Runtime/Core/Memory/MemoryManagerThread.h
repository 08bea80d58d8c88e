// Which thread the memory manager treats as the main one: the thread that called
// InitializeMemory. Kept private to memory until the thread module's main-thread id is folded in.
#pragma once

void RecordMemoryMainThread();
bool IsMemoryMainThread();
