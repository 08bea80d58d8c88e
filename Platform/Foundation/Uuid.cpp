/*
 * Draws a random UUID from libuuid and returns its 36 characters, the buffer's last byte being the
 * terminator.
 */
#include "Platform/Foundation/Uuid.h"

#include <uuid/uuid.h>

std::string GenerateUUIDString()
{
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}
