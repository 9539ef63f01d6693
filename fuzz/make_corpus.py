#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_protocol into fuzz/corpus/ (run from anywhere)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

RECEIVE, QUEUE_PICTURE, RELEASE, PASS_TIME, PRESS_PET, SHOW_PET, CHAT, VISIT, CONNECT = range(9)
SCENE, HOLD, CONNECTS = 1, 2, 4


def packet(module, command, payload=b"", account=123456, param=0):
    return struct.pack(">HIHIII", 0x9527, module, command, account, param, len(payload)) + payload


def record(op, data=b""):
    return bytes([op]) + struct.pack(">H", len(data)) + data


def seed(name, switches, *records):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes([switches]) + b"".join(records))


def png(width, height, color_type, depth, palette=None, trns=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    row_bytes = (width * channels * depth + 7) // 8
    raw = b"".join(b"\x00" + bytes((x * 37 + y * 11) & 0xFF for x in range(row_bytes)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", palette)
    if trns:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def payload(size, fields):
    data = bytearray(size)
    for offset, value in fields:
        data[offset:offset + len(value)] = value
    return bytes(data)


def pet_list(pets):
    data = bytearray(32)
    data[8] = len(pets)
    for species, level, exp, skills in pets:
        rec = bytearray(84 + 4 * (max(len(skills), 1) - 1))
        rec[0:2] = struct.pack(">H", species)
        rec[2] = level
        rec[3:7] = struct.pack(">I", exp)
        rec[8] = 1
        rec[21:23] = struct.pack(">H", 300)
        rec[33:35] = struct.pack(">H", 250)
        rec[48] = len(skills)
        for s, (skill, pp) in enumerate(skills):
            rec[49 + 4 * s:51 + 4 * s] = struct.pack(">H", skill)
            rec[51 + 4 * s] = pp
        data += rec
    return packet(0x0B, 0x0069, bytes(data))


def character():
    fields = [(6, struct.pack(">I", 123456)), (10, "小明".encode("gbk")), (31, b"\x2a"),
              (32, struct.pack(">I", 1111)), (36, struct.pack(">I", 2222)), (45, b"\x00\x01\x2c"),
              (56, struct.pack(">I", 99999))]
    fields += [(62 + 4 * k, struct.pack(">I", 100 + k)) for k in range(9)]
    return packet(3, 0x0015, payload(98, fields))


def main():
    os.makedirs(OUT, exist_ok=True)
    # The folders beside these files hold the seeds of the other targets.
    for name in os.listdir(OUT):
        if os.path.isfile(os.path.join(OUT, name)):
            os.remove(os.path.join(OUT, name))

    welcome = packet(3, 1, payload(30, [(8, b"\x00\x48")]))
    full = packet(3, 1, payload(30, [(10, bytes.fromhex("D2D1C2FA"))]))
    frequent = packet(3, 1, payload(30, [(22, bytes.fromhex("C6B5B7B1"))]))
    seed("login-welcome", CONNECTS, record(CONNECT), record(RECEIVE, welcome), record(PASS_TIME), record(PASS_TIME),
         record(VISIT, b"\x04"))
    seed("login-full", CONNECTS, record(CONNECT), record(RECEIVE, full + welcome))
    seed("login-frequent-connect-fails", 0, record(RECEIVE, frequent), record(CONNECT))

    pets = pet_list([(7, 5, 100, [(0x0102, 25), (0x0103, 10)]), (300, 100, 5000, [(0x0103, 3)]),
                     (12, 63, 10, [(1, 1), (2, 2), (3, 3), (4, 4)])])
    red = png(6, 5, 2, 8)
    seed("pets-icons", 0, record(QUEUE_PICTURE, red), record(QUEUE_PICTURE, png(3, 3, 6, 8)), record(RECEIVE, pets),
         record(PRESS_PET, b"\x02"), record(SHOW_PET, b"\x03"))
    seed("pets-held-superseded", HOLD, record(RECEIVE, pets), record(QUEUE_PICTURE, red), record(RECEIVE, pets),
         record(RELEASE), record(RELEASE))
    seed("pets-too-many", 0, record(RECEIVE, packet(0x0B, 0x0069, payload(40, [(8, b"\x07")]))))
    palette = bytes(range(48))
    seed("png-kinds", 0, *[record(QUEUE_PICTURE, p) for p in (
        png(4, 4, 0, 1), png(4, 4, 0, 16), png(5, 3, 3, 4, palette, b"\x00\x80"), png(4, 4, 4, 8),
        png(4, 4, 6, 16), png(2, 2, 2, 16, trns=b"\x00\x01\x00\x02\x00\x03"))], record(RECEIVE, pets))
    seed("png-truncated", 0, record(QUEUE_PICTURE, red[:40]), record(QUEUE_PICTURE, red[:-13]), record(RECEIVE, pets))

    layers = [record(QUEUE_PICTURE, png(2, 2, 6, 8)) for _ in range(9)]
    seed("character", 0, *layers, record(RECEIVE, character()), record(RECEIVE, character()))
    seed("character-held", HOLD, record(RECEIVE, character()), record(RECEIVE, character()[:60]), record(RELEASE))

    monsters = packet(0x0F, 0x0004, payload(75, [(7 * i - 1, struct.pack(">H", i * 3)) for i in range(1, 11)]))
    seed("monsters", 0, record(RECEIVE, monsters), record(RECEIVE, packet(0x0F, 0x0004, payload(20, [(6, b"\x00\x07")]))))

    snapshot = payload(134 + 124 * 3, sum(([(134 + 124 * k, struct.pack(">I", 100 + k)),
                                            (138 + 124 * k, "玩家".encode("gbk"))] for k in range(3)), []))
    seed("scene", SCENE, record(RECEIVE, packet(3, 3, snapshot)),
         record(RECEIVE, packet(3, 0x0D, payload(20, [(0, struct.pack(">I", 200)), (4, b"abc")]))),
         record(RECEIVE, packet(3, 0x11, payload(12, [(0, struct.pack(">I", 200)), (7, b"\x09"), (8, b"hi")]))),
         record(RECEIVE, packet(3, 0x13, payload(14, [(0, struct.pack(">I", 101)), (12, b"\x01\xa3")]))),
         record(RECEIVE, packet(3, 0x0E, payload(4, [(0, struct.pack(">I", 100))]))))

    over = packet(0x0B, 0x0004, bytes.fromhex("1003000200"))
    refusal = packet(0x0B, 0x0001, "过于频繁，小宠物们也会累的哦！".encode("gbk"))
    duration = packet(3, 6, payload(10, [(8, b"\x0e\x8d")]), account=0)
    seed("battle", 0, record(RECEIVE, over + refusal + duration))
    seed("split-and-garbage", 0, record(RECEIVE, b"\x01\x95\x00" + over[:7]), record(RECEIVE, over[7:30]),
         record(RECEIVE, over[30:] + packet(3, 1, b"", param=1)[:19]),
         record(RECEIVE, struct.pack(">HIHIII", 0x9527, 3, 1, 0, 0, 0x200000) + over))

    plain = packet(3, 4, payload(0x8A, [(6, b"\x00\x39")]))  # the plain reply: length 0x8A
    spell = packet(3, 4, payload(30, [(6, "施法成功".encode("gbk")), (22, b"\x4e\x85")]))
    refused = packet(3, 4, payload(20, [(6, "不能移动".encode("gbk"))]))
    seed("map-change", 0, record(RECEIVE, plain + spell + refused))

    seed("chat-and-clicks", 0, record(CHAT, "你好".encode("gbk")), record(CHAT), record(PRESS_PET, b"\x07"),
         record(SHOW_PET, b"\xff"), record(VISIT, b"\x01"), record(VISIT, b"\x02"))


if __name__ == "__main__":
    main()
