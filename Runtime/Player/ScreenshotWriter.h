// The screenshot writer: one process-wide thread that encodes and stores a captured screenshot
// while the frames go on. The shell's capture step runs it; the capture waits for the previous
// writer before it starts the next, so at most one writes at a time.
#pragma once

#include "Runtime/Core/Threads/Thread.h"

extern Thread ScreenshotWriterThread;

// Waits until the writer has ended (WaitForExit with the quit request; the writer never reads it,
// so a screenshot being written is stored first); returns at once when none was started. The
// engine's object clean-up runs it last, under the object-registry lock: the writer must never
// need that lock. Main thread.
void JoinScreenshotWriter();
