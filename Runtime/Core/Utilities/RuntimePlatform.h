// The platform number the scripting layer and statistics report: this player behaves as the
// phone player it was made as.
#pragma once

constexpr int kRuntimePlatformPhone = 8;
constexpr int GetRuntimePlatform() { return kRuntimePlatformPhone; }
