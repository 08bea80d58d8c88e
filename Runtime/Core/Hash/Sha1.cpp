/*
 * Runs OpenSSL's one-shot digest over the buffer, accepts the result only if it is 20 bytes long,
 * and logs an error otherwise.
 */
#include "Runtime/Core/Hash/Sha1.h"

#include <openssl/evp.h>

#include "Runtime/Core/Hash/HexUtility.h"
#include "Runtime/Core/Log/LogReport.h"

std::string ComputeSHA1Hex(const void* data, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest, &digestLength, EVP_sha1(), nullptr) != 1 || digestLength != 20)
    {
        ErrorString("ComputeSHA1Hex: SHA-1 digest failed");
        return std::string();
    }
    return BytesToHex(digest, 20);
}
