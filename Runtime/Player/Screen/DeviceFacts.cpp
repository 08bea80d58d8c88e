/*
 * Keeps one process-wide record; a reset overwrites it in place, so references stay valid.
 */
#include "Runtime/Player/Screen/DeviceFacts.h"

namespace
{
DeviceFacts s_Facts;
}

DeviceFacts& GetDeviceFacts() { return s_Facts; }

void ResetDeviceFacts() { s_Facts = DeviceFacts(); }
