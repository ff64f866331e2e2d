#!/usr/bin/env python3
"""A picture of a zelvor2-headless --wav file: the waveform (left and right) over a spectrogram.

    scripts/sound_picture.py IN.wav OUT.png [FROM_S TO_S] [--events LOG]

Standard library only. With --events (the --wav-log of the same run), the events are marked
along the bottom with their names' first letters.
"""
import cmath
import math
import struct
import sys
import zlib


def read_wav(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    rate = struct.unpack_from("<I", data, 24)[0]
    pcm = data[44:]
    n = len(pcm) // 4
    samples = struct.unpack("<%dh" % (2 * n), pcm[: 4 * n])
    return rate, samples[0::2], samples[1::2]


def fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def heat(v):  # 0..1 -> a dark blue to yellow ramp
    v = max(0.0, min(1.0, v))
    return (int(255 * min(1, 2 * v) ** 1.5), int(230 * v ** 1.2), int(90 + 80 * (1 - v) * (v > 0.02)))


def main(argv):
    events = None
    if "--events" in argv:
        i = argv.index("--events")
        events = argv[i + 1]
        argv = argv[:i] + argv[i + 2 :]
    rate, left, right = read_wav(argv[1])
    start = int(float(argv[3]) * rate) if len(argv) > 3 else 0
    end = int(float(argv[4]) * rate) if len(argv) > 4 else len(left)
    left, right = left[start:end], right[start:end]
    hop, size = rate // 200, 1024  # a column every 5 ms
    cols = max(1, (len(left) - size) // hop)
    wave_h, spec_h, top_f = 160, 256, 12000
    width = cols
    rows = [[(12, 12, 20)] * width for _ in range(wave_h + spec_h + 12)]
    # The waveform: left above the middle line in green, right below in orange, each column the
    # peak of its 5 ms.
    mid = wave_h // 2
    for c in range(cols):
        seg_l = left[c * hop : c * hop + hop] or [0]
        seg_r = right[c * hop : c * hop + hop] or [0]
        pl = max(abs(s) for s in seg_l) / 32768 * mid
        pr = max(abs(s) for s in seg_r) / 32768 * mid
        for y in range(int(pl) + 1):
            rows[mid - y][c] = (110, 200, 120)
        for y in range(int(pr) + 1):
            rows[min(wave_h - 1, mid + y)][c] = (230, 150, 80)
        rows[mid][c] = (90, 90, 90)
    # Full scale marks.
    for c in range(0, cols, 4):
        rows[0][c] = rows[wave_h - 1][c] = (70, 70, 70)
    # The spectrogram of the mono mix, 0 .. top_f Hz upwards, log magnitude.
    window = [0.5 - 0.5 * math.cos(2 * math.pi * k / size) for k in range(size)]
    bins = int(top_f * size / rate)
    for c in range(cols):
        frame = [(left[c * hop + k] + right[c * hop + k]) / 65536 * window[k] for k in range(size)]
        spectrum = fft(frame)
        for y in range(spec_h):
            b = int((spec_h - 1 - y) / spec_h * bins)
            db = 20 * math.log10(abs(spectrum[b]) + 1e-6)
            rows[wave_h + 6 + y][c] = heat((db + 55) / 65)
    if events:
        for line in open(events):
            sample = int(line.split()[0]) - start
            c = sample // hop
            if 0 <= c < cols:
                for y in range(wave_h + spec_h + 7, wave_h + spec_h + 12):
                    rows[y][c] = (255, 255, 255)
    write_png(argv[2], width, len(rows), [[v for px in r for v in px] for r in rows])


if __name__ == "__main__":
    main(sys.argv)
