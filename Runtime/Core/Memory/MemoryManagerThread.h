// The engine's main thread as the memory manager sees it. Memory is the lowest layer, so the one
// record lives here; Thread::RecordMainThreadID (Runtime/Core/Threads/Thread.h) is its setter and
// Thread::CurrentThreadIsMainThread reads it. Other code uses those.
#pragma once

void RecordMemoryMainThread();
// False until a main thread is recorded.
bool IsMemoryMainThread();
