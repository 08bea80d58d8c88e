#!/usr/bin/env python3
"""Writes the golden save files next to this script from the container's own description:
header (magic 0x27EADB42 little-endian, container version), then the XXTEA encipherment (with
the plain length as an extra word) of a gzip stream of the JSON document, followed in version 2
by the CRC-32 (reflected table, start 0xFFFFFFFF, no final inversion) of the gzip bytes. It uses
Python's gzip and its own XXTEA, nothing of the game's code. Run it again after changing a file;
the files are checked in.

The key is the test key: bytes 0x10 to 0x1F. Documents hold {"payload", "version", "created",
"saved"}; the table test's migration steps are 29->30, 30->31 (current 31), 10->11->10 (a cycle)
and 5 (a step that fails).
"""
import gzip
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = bytes(range(0x10, 0x20))
DELTA = 0x9E3779B9
M = 0xFFFFFFFF


def xxtea_encrypt(data, key):
    n = len(data)
    padded = data + b"\0" * (-n % 4)
    v = list(struct.unpack("<%dI" % (len(padded) // 4), padded)) + [n]
    k = struct.unpack("<4I", key)
    w = len(v)
    z = v[w - 1]
    total = 0
    for _ in range(6 + 52 // w):
        total = (total + DELTA) & M
        e = (total >> 2) & 3
        for p in range(w):
            y = v[(p + 1) % w]
            mx = ((((z >> 5) ^ (y << 2) & M) + ((y >> 3) ^ (z << 4) & M)) & M) ^ (((total ^ y) + (k[(p & 3) ^ e] ^ z)) & M)
            v[p] = (v[p] + mx) & M
            z = v[p]
    return struct.pack("<%dI" % w, *v)


def save_crc(data):
    # zlib's CRC-32 is the same table with a final inversion; the container keeps the register
    return zlib.crc32(data) ^ M


def document(payload, version, created=1000, saved=2000):
    doc = {"payload": payload, "version": version, "created": created, "saved": saved}
    return json.dumps(doc, separators=(",", ":"), ensure_ascii=True).encode("ascii")


def container(text, version=2, magic=0x27EADB42, damage=None, crc_after_damage=False, key=KEY):
    body = gzip.compress(text, mtime=0)
    crc = save_crc(body)
    if damage is not None:
        body = damage(body)
        if crc_after_damage:
            crc = save_crc(body)
    plain = body + struct.pack("<I", crc) if version == 2 else body
    return struct.pack("<Ii", magic, version) + xxtea_encrypt(plain, key)


def flip_in_deflate(body):
    b = bytearray(body)
    b[12] ^= 0xFF  # inside the first deflate block's header
    return bytes(b)


CAB = {"name": "Caf\u00e9 cab", "seats": 4}


def nested_document(depth):
    # A payload {"a": [[...]]} whose arrays and objects nest `depth` deep; written as text, as
    # json.dumps would recurse that deep.
    arrays = depth - 1
    payload = '{"a":' + "[" * arrays + "]" * arrays + "}"
    return ('{"payload":' + payload + ',"version":31,"created":1000,"saved":2000}').encode("ascii")
FILES = {
    "ok_v2.sav": container(document(CAB, 31)),
    "ok_v1_no_checksum.sav": container(document(CAB, 31), version=1),
    "ok_migrated_from_29.sav": container(document({"seats": 2}, 29)),
    "checksum_mismatch.sav": container(document(CAB, 31), damage=flip_in_deflate),
    "not_a_container.sav": container(document(CAB, 31), magic=0x27EADB43),
    "step_fails.sav": container(document(CAB, 5)),
    "cycle.sav": container(document(CAB, 10)),
    "too_new.sav": container(document(CAB, 32)),
    "no_step.sav": container(document(CAB, 3)),
    "corrupt_body.sav": container(document(CAB, 31), damage=flip_in_deflate, crc_after_damage=True),
    "version_not_integer.sav": container(json.dumps({"payload": CAB, "version": "31"}).encode()),
    "container_version_3.sav": container(document(CAB, 31), version=3),
    "nested_512.sav": container(nested_document(512)),
    "nested_513.sav": container(nested_document(513)),
    "nested_100000.sav": container(nested_document(100000)),
}

if __name__ == "__main__":
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
