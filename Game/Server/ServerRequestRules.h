// The rules of game-server exchanges that do not depend on the transport: the delay before each
// attempt, the cap on attempts, and the URL-encoded form body of a POST.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Game
{
struct ServerRequestRules
{
    // Attempts an exchange makes before it gives up on network failures (HTTP answers are never
    // retried). With the delays below, the last attempt starts about a minute after the first.
    static constexpr int32_t kMaxAttempts = 12;

    // Seconds to wait before attempt n (0-based): 0, then 0.1 x 2^(n-1), at most 10.
    static float RetryDelay(int32_t attempt);
    // Whether another attempt follows attempt `attempt` (0-based) that ended without any HTTP
    // response.
    static bool ShouldRetry(bool retryWanted, int32_t attempt, bool gotHttpResponse);

    // name=value pairs joined by '&', both sides percent-encoded (unreserved characters kept).
    // `fields` is flat: name, value, name, value... An odd count or a repeated name raises
    // std::invalid_argument before anything is sent.
    static std::string EncodeForm(const std::vector<std::string>& fields);
};
} // namespace Game
