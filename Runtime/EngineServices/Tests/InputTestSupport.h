// Helpers of the input, screen, quality and module-interface tests: the class registry with the
// classes they create, objects destroyed at the end of each test, and a capture of reported
// messages. Everything is in its own namespace so other helpers of this test program can use
// the same short names.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"

namespace input_test
{
// Registers the object model, the loading module's classes and the input and quality managers
// when they are missing (safe to call from every test).
void EnsureClasses();

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    template<class T> T* Make()
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (o != nullptr)
            m_Created.push_back(o->GetInstanceID());
        return o;
    }
    dynamic_array<InstanceID> m_Created{kMemTempAlloc};
};

// Reported messages while alive; the console stays quiet.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    bool Contains(const std::string& text) const;
    size_t Count() const;
};
} // namespace input_test
