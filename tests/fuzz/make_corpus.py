#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/NAME/.

Run from anywhere: python3 tests/fuzz/make_corpus.py. The seeds are small inputs in each
target's layout (see the target's source): windows of frames and messages of the recorded
traffic in tests/data/n2k, the board's sentences as the simulated board sends them, a settings
record as a fresh display writes it (settings_record.bin beside this script), and hand-made
cases. Regression inputs (crash-*) in the corpus folders are kept; everything else is rewritten.
"""
import os
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data" / "n2k"
CORPUS = HERE / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


def clear(target):
    folder = CORPUS / target
    if folder.exists():
        for f in folder.iterdir():
            if not f.name.startswith("crash-"):
                f.unlink()


def pcap_frames(path):
    d = path.read_bytes()
    magic = struct.unpack_from("<I", d, 0)[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    at, out = 24, []
    while at + 16 <= len(d):
        sec, usec, incl, _ = struct.unpack_from(endian + "IIII", d, at)
        rec = d[at + 16:at + 16 + incl]
        at += 16 + incl
        if len(rec) < 8:
            continue
        can_id = struct.unpack_from(">I", rec, 0)[0]  # SocketCAN, network byte order
        length = min(rec[4], 8)
        out.append((sec * 1000000 + usec, can_id, rec[8:8 + length]))
    return out


def frames_corpus():
    t = "fuzz_receive_frames"
    clear(t)
    frames = pcap_frames(DATA / "can0-3.pcap")
    window = 48
    for k, start in enumerate(range(0, len(frames) - window, len(frames) // 12)):
        out = bytearray()
        last = frames[start][0]
        for time_us, can_id, data in frames[start:start + window]:
            step = min(255, max(0, (time_us - last) // 1000))
            last = time_us
            out += bytes([step]) + struct.pack("<I", can_id) + bytes([len(data)]) + data
        write(t, f"capture-{k:02d}", out)


HANDLER_OF_PGN = {  # index in the target's table
    127489: 0, 127488: 1, 127505: 2, 129026: 3, 128259: 4, 128267: 5, 127250: 6, 127245: 7,
    130312: 8, 127508: 9, 127493: 10, 126992: 11,
}


def handlers_corpus():
    t = "fuzz_handlers"
    clear(t)
    seen = {}
    for line in (DATA / "susteranna-actisense-serial.raw").read_text().splitlines():
        f = line.split(",")
        if len(f) < 7:
            continue
        try:
            pgn = int(f[2])
            payload = bytes(int(x, 16) for x in f[6:])
        except ValueError:
            continue
        if pgn in HANDLER_OF_PGN and seen.get(pgn, 0) < 2:
            seen[pgn] = seen.get(pgn, 0) + 1
            write(t, f"pgn{pgn}-{seen[pgn]}", bytes([HANDLER_OF_PGN[pgn]]) + payload)
    # The fault bitmap: engine header, then bits, one set.
    bits = bytearray(32)
    bits[0], bits[1], bits[5] = 0xA4, 0x99, 0x10  # HDR_ENGINE
    write(t, "fault-bits", bytes([18]) + bits)
    # The proprietary and the remaining handlers: an engine header and not-available bytes.
    for index in list(range(12, 18)) + [19, 20, 21]:
        write(t, f"handler-{index:02d}", bytes([index, 0xA4, 0x99]) + bytes([0xFF] * 6))


def sentence(body):
    s = body + "*"
    return (s + "%02X\r" % (sum(s.encode()) & 0xFF)).encode()


def ioboard_corpus():
    t = "fuzz_ioboard_receive"
    clear(t)
    w4 = lambda vals: "".join(",%04X" % v for v in vals)
    w2 = lambda vals: "".join(",%02X" % v for v in vals)
    bodies = {
        "inputs-I": "$I" + w4([0x0FFF, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040, 0x0020, 0x0123]),
        "inputs-J": "$J" + w4([0x0FFF, 0x0700, 0x0600, 0x0500, 0x0400, 0x0300, 0x0200, 0x0100, 0x0123]),
        "refs-k": "$k" + w4([0x0FFF, 0x0800, 0x0400, 0x0200, 0x0100]),
        "refs-n": "$n" + w4([0x0FFF, 0x0800, 0x0400, 0x0200, 0x0100]),
        "volts-S": "$S" + w4([0x0600, 0x0610, 0x0620, 0x0630, 0x0700, 0x0FFF]),
        "volts-R": "$R" + w4([0x0600, 0x0610, 0x0620, 0x0630]),
        "resistive-L": "$L,3F,2A",
        "resistive-O": "$O,3F,2A",
        "levels-e": "$e" + w2([9, 9, 9, 9, 1]),
        "levels-d": "$d" + w2([9, 9, 0, 0]),
        "switches-G": "$G,0001,C,0002,O,0003,C",
        "switches-H": "$H,0004,O",
        "period-P": "$P,0271",
        "supply-s": "$s" + w4([0, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0]),
        "version-app": "$W,m,07,b,03,h,02",
        "version-boot": "$W,b,03,m,07",
    }
    for k, (name, body) in enumerate(bodies.items()):
        # Byte 0: configuration bits, bit 7 clear for the framed path.
        write(t, name, bytes([k & 0x7F]) + sentence(body))
    write(t, "stream", bytes([0x25]) + b"".join(sentence(b) for b in bodies.values()))
    # Bit 7 set: pieces straight to the replies, without sums.
    write(t, "unframed", bytes([0x80]) + b"\r".join(b.encode() for b in bodies.values()) + b"\r")


def settings_corpus():
    t = "fuzz_settings_load"
    clear(t)
    record = (HERE / "settings_record.bin").read_bytes()
    split = struct.pack("<H", len(record))
    damaged = bytearray(record)
    damaged[12] ^= 0x04
    write(t, "both", bytes([0x03]) + split + record + record)
    write(t, "primary-only", bytes([0x01]) + split + record)
    write(t, "backup-only", bytes([0x02]) + struct.pack("<H", 0) + record)
    write(t, "primary-damaged", bytes([0x03]) + split + damaged + record)
    write(t, "primary-zero", bytes([0x03]) + split + bytes(len(record)) + record)
    write(t, "primary-short", bytes([0x07]) + split + record + record)
    write(t, "erased", bytes([0x00, 0x00, 0x00]))


def command_corpus():
    t = "fuzz_command_file"
    clear(t)
    for name, text in {"keyword": b"CANVIEWER_LOGROTATE", "keyword-line": b"CANVIEWER_LOGROTATE\n",
                       "lower": b"canviewer_logrotate", "prefix": b"CANVIEWER_LOG",
                       "other": b"REBOOT\n", "empty": b""}.items():
        write(t, name, text)


def console_corpus():
    t = "fuzz_console_line"
    clear(t)
    lines = [b"help", b"version", b"live 0 0", b"live 3 1", b"live 999 0", b"watchdog",
             b"ioboard", b"live", b"\tlive  2   0 ", b"x" * 130]
    for k, line in enumerate(lines):
        write(t, f"line-{k:02d}", bytes([7]) + line + b"\r")
    write(t, "session", bytes([3]) + b"\r\n".join(lines) + b"\r")


def image_corpus():
    t = "fuzz_image"
    clear(t)
    def image(w, h, x, y, sx0, sy0, sx1, sy1, opacity, flags, pixels):
        head = bytes([w - 1, h - 1]) + struct.pack("<hh", x, y)
        head += struct.pack("<bbbb", sx0, sy0, sx1, sy1) + bytes([opacity, flags])
        return head + b"".join(struct.pack("<H", p) for p in pixels)
    ring = [0xFFFF if (i % 4 in (0, 3)) else 0xF800 for i in range(16)]
    write(t, "whole", image(4, 4, 10, 10, 0, 0, 3, 3, 100, 0, ring))
    write(t, "blended", image(4, 4, 10, 10, 0, 0, 3, 3, 50, 0, ring))
    write(t, "copy-transparent", image(4, 4, 10, 10, 0, 0, 3, 3, 100, 1, ring))
    write(t, "background", image(4, 4, 10, 10, 0, 0, 3, 3, 60, 2, ring))
    write(t, "left-above", image(8, 8, -3, -5, 0, 0, 7, 7, 100, 0, [0x07E0] * 64))
    write(t, "past-the-edge", image(8, 8, 60, 92, 0, 0, 7, 7, 100, 0, [0x001F] * 64))
    write(t, "part", image(8, 8, 20, 20, 2, 3, 5, 6, 100, 0, list(range(64))))
    write(t, "reversed-part", image(8, 8, 20, 20, 5, 6, 2, 3, 100, 0, list(range(64))))


def text_corpus():
    t = "fuzz_text"
    clear(t)
    def text(x0, y0, x1, y1, face, size, h, v, spacing, opacity, flags, colour, s):
        head = struct.pack("<hhhh", x0, y0, x1, y1) + bytes([face]) + struct.pack("<H", size)
        head += bytes([h, v]) + struct.pack("<b", spacing) + bytes([opacity, flags])
        return head + struct.pack("<H", colour) + (s.encode() if isinstance(s, str) else s)
    samples = {
        "english": (0, 0, 63, 20, 0, 12, 0, 0, 0, 100, 0, 0xFFFE, "Fuel 88.8 %"),
        "german": (0, 10, 63, 40, 0, 14, 1, 1, 0, 100, 0, 0x0000, "Flüssigkeitskalibrierung"),
        "french": (-10, 0, 80, 30, 0, 10, 2, 2, 1, 70, 0, 0xF800, "Définir les points d'étalonnage"),
        "spanish": (0, 48, 63, 95, 1, 16, 0, 2, -1, 100, 0, 0x07E0, "Calibración"),
        "digits": (0, 0, 63, 47, 3, 40, 1, 1, 0, 100, 1, 0xFFFE, "8888"),
        "mono-bold": (5, 5, 60, 40, 2, 18, 0, 0, 2, 40, 0, 0x001F, "RPM 5000"),
        "alarm": (0, 0, 63, 47, 0, 9, 0, 0, 0, 100, 0, 0xFBE4,
                  "Port lever sensor 0| over range|Code 1 Lever| sensor fault |Service soon|"),
        "bad-utf8": (0, 0, 63, 47, 0, 12, 0, 0, 0, 100, 0, 0xFFFE, b"ab\xc3\x28cd"),
    }
    for name, args in samples.items():
        write(t, name, text(*args))


if __name__ == "__main__":
    frames_corpus()
    handlers_corpus()
    ioboard_corpus()
    settings_corpus()
    command_corpus()
    console_corpus()
    image_corpus()
    text_corpus()
