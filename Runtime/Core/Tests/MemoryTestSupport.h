// Helpers shared by the memory, allocator and container tests.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"

// Tests run with the allocators active, as the engine does after start-up.
class MemoryTest : public ::testing::Test
{
protected:
    void SetUp() override { InitializeMemory(); }
    static MemoryManager& Manager() { return GetMemoryManager(); }
    static BaseAllocator* AllocatorFor(MemLabelId label) { return GetMemoryManager().GetAllocator(label); }
};

// Everything reported or printed while alive (the report may write to either stream).
class CapturedOutput
{
public:
    CapturedOutput()
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
    }
    std::string Take()
    {
        std::string out = ::testing::internal::GetCapturedStdout();
        out += ::testing::internal::GetCapturedStderr();
        return out;
    }
};
