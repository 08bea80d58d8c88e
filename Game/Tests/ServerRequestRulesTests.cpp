// Game-server exchange rules: retry spacing and its cap, and form bodies.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Server/ServerRequestRules.h"

using namespace Game;

TEST(ServerRequestRules, RetriesAreSpacedAndCapped)
{
    // No wait for 0, then 0.1 doubling: n = 7 gives 6.4, and n = 8 would give 12.8 but is held at
    // 10.
    const float expected[] = {0.0f, 0.1f, 0.2f, 0.4f, 0.8f, 1.6f, 3.2f, 6.4f, 10.0f, 10.0f};
    for (int32_t n = 0; n < 10; ++n)
        EXPECT_FLOAT_EQ(ServerRequestRules::RetryDelay(n), expected[n]) << n;
    // Far past the point where doubling would overflow a float, the delay must still be the cap.
    EXPECT_FLOAT_EQ(ServerRequestRules::RetryDelay(1000), 10.0f);

    // network failures retry until the cap; an HTTP answer (500 included) or no retry wish never does
    int32_t attempts = 1;
    // Asks, after each failed attempt, whether another may follow. The count starts at 1 for the
    // first attempt, so it ends as the total number of attempts.
    while (ServerRequestRules::ShouldRetry(true, attempts - 1, false))
        ++attempts;
    EXPECT_EQ(attempts, ServerRequestRules::kMaxAttempts);
    EXPECT_FALSE(ServerRequestRules::ShouldRetry(true, 0, true));
    EXPECT_FALSE(ServerRequestRules::ShouldRetry(false, 0, false));
}

TEST(ServerRequestRules, FormBodiesAndTheirErrors)
{
    // Escaping works on UTF-8 bytes, so the accented letter becomes two escapes; the hyphen stays
    // as it is.
    EXPECT_EQ(ServerRequestRules::EncodeForm({"id", "ab-12", "name", "Caf\xC3\xA9 & co=1"}), "id=ab-12&name=Caf%C3%A9%20%26%20co%3D1");
    EXPECT_EQ(ServerRequestRules::EncodeForm({}), "");
    try
    {
        ServerRequestRules::EncodeForm({"a", "1", "b", "2", "c"});
        FAIL() << "an odd count must raise";
    }
    catch (const std::invalid_argument& e)
    {
        // The message must name the count, here 5.
        EXPECT_NE(std::string(e.what()).find('5'), std::string::npos) << e.what();
    }
    EXPECT_THROW(ServerRequestRules::EncodeForm({"a", "1", "a", "2"}), std::invalid_argument);
}
