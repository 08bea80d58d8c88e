// Shared helpers of the object-services tests (Objects*, Director*, Geometry* files): captured
// error lines and the class registry with the player's object classes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objects_test
{
// Collects every logged message while alive; the log state is reset on destruction.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& Messages() const;
    bool Contains(const std::string& text) const;
    size_t Count() const { return Messages().size(); }
    void Clear();
};
}
