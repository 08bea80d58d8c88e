// The engine finds the notification wrappers by name in the engine assembly and stores the
// native holder right after the object header, without running a constructor.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine/iOS/Notifications.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace
{
using NotificationWrapperTest = CoreApiFixture;

TEST_F(NotificationWrapperTest, TheEngineFindsEachWrapperByNameWithItsHandleAfterTheHeader)
{
    Vantix::RtImage* engine = Vantix::FindImage("ZavelEngine.dll");
    ASSERT_NE(engine, nullptr);
    for (const char* name : {"LocalNotification", "RemoteNotification"})
    {
        Vantix::RtClass* klass = rt_class_from_name(engine, "ZavelEngine.iOS", name);
        ASSERT_NE(klass, nullptr) << name;
        Vantix::RtField* handle = rt_class_get_field_from_name(klass, "m_Ptr");
        ASSERT_NE(handle, nullptr) << name;
        EXPECT_EQ(handle->offset, 16u) << name; // where the bindings read the holder
    }
}
} // namespace
