/*
 * Defines the shared writer thread and the wait that blocks on it.
 */
#include "Runtime/Player/ScreenshotWriter.h"

Thread ScreenshotWriterThread;

void JoinScreenshotWriter() { ScreenshotWriterThread.WaitForExit(true); }
