// Reporting the audio kit's results, and the main-thread check of the sound objects.
#pragma once

#include "Platform/AudioKit/AudioKit.h"

// Logs a failing kit call as "%s(%d) : Error executing %s (%s)" and gives false; true on success.
bool ReportKitResult(AudioKit::FMOD_RESULT result, const char* file, int line, const char* callText);
#define AUDIO_REPORT(result, callText) ReportKitResult((result), __FILE__, __LINE__, (callText))

// The kit's text of a result ("Unknown error." above the table).
const char* KitErrorText(AudioKit::FMOD_RESULT result);

// Reports "Function %s may only be called from main thread!" and halts off the main thread.
void AssertMainThread(const char* signature);

// Tests replace the halt to observe the report.
typedef void (*AudioFatalHandler)(const char* message);
void SetAudioFatalHandlerForTests(AudioFatalHandler handler);
