/*
 * Checks that a scripted advertising answer replaces the empty default until the reset, which also
 * restarts the query count.
 */
#include <gtest/gtest.h>

#include "Platform/Services/AdvertisingIdentifier.h"

TEST(AdvertisingIdentifier, DefaultsToNoIdentifierAndScriptedAnswersReplaceIt)
{
    ResetAdvertisingAnswerForTests();
    EXPECT_EQ(GetAdvertisingIdentifier(), "");
    EXPECT_FALSE(IsAdvertisingTrackingEnabled());

    SetAdvertisingAnswerForTests("6D92078A-8246-4BA4-AE5B-76104861E7DC", true);
    EXPECT_EQ(GetAdvertisingIdentifier(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
    EXPECT_TRUE(IsAdvertisingTrackingEnabled());
    // One read before the scripted answer and one after: setting an answer keeps the count, and
    // tracking checks do not add to it.
    EXPECT_EQ(GetAdvertisingIdentifierQueryCount(), 2);

    ResetAdvertisingAnswerForTests();
    EXPECT_EQ(GetAdvertisingIdentifier(), "");
    EXPECT_FALSE(IsAdvertisingTrackingEnabled());
    EXPECT_EQ(GetAdvertisingIdentifierQueryCount(), 1);
}
