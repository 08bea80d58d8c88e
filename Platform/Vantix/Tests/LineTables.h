#pragma once
// Whether this build keeps line tables (dev and asan do, release does not): stack traces and crash
// reports name files and lines only then.
#include <vector>

#include "Platform/Vantix/VantixStackTrace.h"

inline bool HasLineInfo()
{
    const std::vector<Vantix::StackFrameInfo> frames = Vantix::CaptureStackFrames();
    return !frames.empty() && !frames[0].file.empty();
}
