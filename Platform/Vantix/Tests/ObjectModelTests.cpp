/*
 * Checks that a managed string counts UTF-16 units, so seven visible characters with one emoji
 * give length 8, and that its length field sits 16 bytes into the object.
 */
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

TEST_F(VantixTest, StringLayoutAndConversion)
{
    StringRef s = String::New("h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_EQ(s->length, 8);
    EXPECT_EQ(s->chars[1], u'\u00e9');
    EXPECT_EQ(s->ToUTF8(), "h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_EQ(reinterpret_cast<char*>(&s->length) - reinterpret_cast<char*>(s.Get()), 16);
}
