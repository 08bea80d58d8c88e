#include <gtest/gtest.h>
#include <vector>

#include "Runtime/Core/Authorization/UserAuthorizationDialog.h"

namespace
{
    std::vector<int32_t> g_Destroyed;
    void RecordDestroy(int32_t id) { g_Destroyed.push_back(id); }

    class AuthorizationTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ResetUserAuthorizationDialogHook(); g_Destroyed.clear(); }
        void TearDown() override { ResetUserAuthorizationDialogHook(); }
    };
}

TEST_F(AuthorizationTest, NoRequestMeansNoDialog)
{
    UserAuthorizationDialogHook& hook = GetUserAuthorizationDialogHook();
    EXPECT_EQ(hook.requestFlag, 0);
    EXPECT_EQ(GetUserAuthorizationDialog(hook), 0);
    EXPECT_TRUE(g_Destroyed.empty());
}

TEST_F(AuthorizationTest, LeftOverDialogObjectIsDestroyedWhenNoRequestIsPending)
{
    SetUserAuthorizationDestroyFunction(RecordDestroy);
    UserAuthorizationDialogHook& hook = GetUserAuthorizationDialogHook();
    hook.dialogInstanceID = -42;
    EXPECT_EQ(GetUserAuthorizationDialog(hook), 0);
    EXPECT_EQ(g_Destroyed, std::vector<int32_t>{-42});
    EXPECT_EQ(hook.dialogInstanceID, 0);
    EXPECT_EQ(GetUserAuthorizationDialog(hook), 0);
    EXPECT_EQ(g_Destroyed.size(), 1u);

    hook.requestFlag = 1;
    hook.dialogInstanceID = -8;
    EXPECT_EQ(GetUserAuthorizationDialog(hook), -8);
    EXPECT_EQ(g_Destroyed.size(), 1u);
}
