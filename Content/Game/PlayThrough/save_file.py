"""Reads the game's state save as the player writes it: a header (magic 0x27EADB42 little-endian,
container version), then the XXTEA encipherment (with the plain length as an extra last word) of a
gzip stream of the JSON document {"payload", "version", "created", "saved"}, followed in container
version 2 by the CRC-32 (reflected, start 0xFFFFFFFF, no final inversion) of the gzip bytes. The key
is the shipped container key of Content/Game/MasterData/Common/persistenceSettings.json. Written
from the format alone: nothing of the game's code is used."""
import gzip
import json
import os
import struct
import zlib

MAGIC = 0x27EADB42
DELTA = 0x9E3779B9
M = 0xFFFFFFFF
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


class SaveError(Exception):
    pass


def container_key():
    with open(os.path.join(ROOT, "Content", "Game", "MasterData", "Common", "persistenceSettings.json")) as f:
        return bytes.fromhex(json.load(f)["containerKey"])


def xxtea_decrypt(data, key):
    if len(data) % 4 or len(data) < 8:
        raise SaveError("the enciphered body is %d bytes, not whole words" % len(data))
    v = list(struct.unpack("<%dI" % (len(data) // 4), data))
    k = struct.unpack("<4I", key)
    n = len(v)
    rounds = 6 + 52 // n
    total = (rounds * DELTA) & M
    y = v[0]
    while total:
        e = (total >> 2) & 3
        for p in range(n - 1, -1, -1):
            z = v[(p - 1) % n]
            mx = ((((z >> 5) ^ (y << 2) & M) + ((y >> 3) ^ (z << 4) & M)) & M) ^ (((total ^ y) + (k[(p & 3) ^ e] ^ z)) & M)
            v[p] = (v[p] - mx) & M
            y = v[p]
        total = (total - DELTA) & M
    length = v[-1]
    plain = struct.pack("<%dI" % (n - 1), *v[:-1])
    if length > len(plain) or len(plain) - length > 3:
        raise SaveError("the plain length %d does not fit the body's %d bytes" % (length, len(plain)))
    return plain[:length]


def read_document(path, key=None):
    """The saved document (payload, version, created, saved) of a state save."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 8:
        raise SaveError("%s: %d bytes, no header" % (path, len(data)))
    magic, version = struct.unpack("<Ii", data[:8])
    if magic != MAGIC:
        raise SaveError("%s: not a save (magic %08x)" % (path, magic))
    if version not in (1, 2):
        raise SaveError("%s: container version %d" % (path, version))
    plain = xxtea_decrypt(data[8:], key or container_key())
    if version == 2:
        body, (crc,) = plain[:-4], struct.unpack("<I", plain[-4:])
        if zlib.crc32(body) ^ M != crc:
            raise SaveError("%s: the checksum does not match" % path)
    else:
        body = plain
    return json.loads(gzip.decompress(body))


def read_state(path):
    return read_document(path)["payload"]
