#!/usr/bin/env python3
"""Writes the render header fuzzer's seeds: small files of the shapes users have (streamed RF64,
WAV with size 0 or 0xFFFFFFFF, truncated, AIFF and AIFF-C with odd text chunks and markers,
broadcast, cue, LIST INFO and iXML chunks, IMA ADPCM, FLAC with tags and a picture), each with a
few frames of audio. Usage: make_render_seeds.py FOLDER"""
import math
import struct
import sys
from pathlib import Path


def chunk(cid, body, big=False):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack(">I" if big else "<I", len(body)) + body + pad


def pcm16(frames, big=False):
    fmt = ">hh" if big else "<hh"
    return b"".join(struct.pack(fmt, int(9000 * math.sin(i / 5)), int(7000 * math.sin(i / 7))) for i in range(frames))


FMT = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 16))


def riff(chunks, riff_size=None, magic=b"RIFF"):
    body = b"WAVE" + b"".join(chunks)
    return magic + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def data_chunk(audio, size):
    return b"data" + struct.pack("<I", size) + audio


def info_list(fields):
    return chunk(b"LIST", b"INFO" + b"".join(chunk(k, v + b"\0") for k, v in fields))


def bext(history):
    fixed = b"final mix".ljust(256, b"\0") + b"desk A".ljust(32, b"\0") + b"ref".ljust(32, b"\0")
    fixed += b"2026-01-02" + b"12:00:00" + struct.pack("<IIH", 123456, 0, 1) + b"\0" * 64 + b"\0" * 190
    return chunk(b"bext", fixed + history)


def cues(count):
    body = struct.pack("<I", count)
    for i in range(count):
        body += struct.pack("<II4sIII", i + 1, i * 10, b"data", 0, 0, i * 10)
    return chunk(b"cue ", body)


def ext80(rate):
    e = int(math.floor(math.log2(rate)))
    return struct.pack(">HQ", e + 16383, int(rate * 2 ** (63 - e)))


def aiff(kind, extra, frames_field, ssnd_size, audio):
    comm = struct.pack(">hIh", 2, frames_field, 16) + ext80(44100)
    if kind == b"AIFC":
        comm += b"NONE" + b"\x0enot compressed\0"
    body = kind + (chunk(b"FVER", struct.pack(">I", 0xA2805140), True) if kind == b"AIFC" else b"")
    body += chunk(b"COMM", comm, True) + b"".join(extra)
    body += b"SSND" + struct.pack(">III", ssnd_size, 0, 0) + audio
    return b"FORM" + struct.pack(">I", len(body)) + body


def flac(blocks, frames_bytes=b""):
    # STREAMINFO: block sizes 4096, frame sizes unknown, 44100 Hz, 2 channels, 16 bits, 0 samples.
    info = struct.pack(">HH", 4096, 4096) + b"\0" * 6
    info += struct.pack(">Q", (44100 << 44) | (1 << 41) | (15 << 36))
    info += b"\0" * 16
    out = b"fLaC"
    allb = [(0, info)] + blocks
    for i, (t, body) in enumerate(allb):
        out += bytes([(0x80 if i + 1 == len(allb) else 0) | t]) + len(body).to_bytes(3, "big") + body
    return out + frames_bytes


def vorbis(fields):
    body = struct.pack("<I", 6) + b"vendor" + struct.pack("<I", len(fields))
    for f in fields:
        body += struct.pack("<I", len(f)) + f
    return body


def picture():
    png = b"\x89PNG\r\n\x1a\n" + b"\0" * 24
    return struct.pack(">I", 3) + struct.pack(">I", 9) + b"image/png" + struct.pack(">I", 5) + b"cover" + struct.pack(
        ">IIIII", 1, 1, 24, 0, len(png)) + png


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    audio = pcm16(64)
    seeds = {
        "wav-plain": riff([FMT, data_chunk(audio, len(audio))]),
        "wav-streamed-ffffffff": riff([FMT, data_chunk(audio, 0xFFFFFFFF)], 0xFFFFFFFF),
        "wav-size-zero": riff([FMT, data_chunk(audio, 0)], 0),
        "wav-truncated": riff([FMT, data_chunk(audio, 4 * 1000)]),
        "wav-metadata": riff([FMT, info_list([(b"INAM", b"Take 3"), (b"IKEY", b"odd"), (b"ISRC", b"XX")]),
                              bext(b"A=PCM,F=48000\r\n" * 3), cues(3), chunk(b"iXML", b"<BWFXML/>"),
                              data_chunk(audio, len(audio)), chunk(b"LIST", b"adtl" + chunk(b"labl", b"\1\0\0\0cue\0"))]),
        "rf64-streamed": b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + chunk(b"ds64", struct.pack("<QQQI", 0, 0, 0, 0))
                         + FMT + data_chunk(audio, 0xFFFFFFFF),
        "rf64-sized": b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE"
                      + chunk(b"ds64", struct.pack("<QQQI", 36 + 36 + len(audio) + 8, len(audio), 64, 0))
                      + FMT + data_chunk(audio, 0xFFFFFFFF),
        "wav-ima-adpcm": riff([chunk(b"fmt ", struct.pack("<HHIIHHHH", 0x11, 2, 44100, 44359, 512, 4, 2, 505)),
                               chunk(b"fact", struct.pack("<I", 505)), data_chunk(b"\0" * 512, 512)]),
        "aiff-plain": aiff(b"AIFF", [chunk(b"NAME", b"odd", True), chunk(b"ANNO", b"note", True)], 64, 8 + 256,
                           pcm16(64, True)),
        "aiff-streamed": aiff(b"AIFF", [], 0xFFFFFFFF, 0xFFFFFFFF, pcm16(64, True)),
        "aiff-size-zero": aiff(b"AIFF", [], 0, 0, pcm16(64, True)),
        "aifc-markers": aiff(b"AIFC", [chunk(b"MARK", struct.pack(">HHI", 1, 1, 10) + b"\x03one", True),
                                       chunk(b"APPL", b"test", True)], 64, 8 + 256, pcm16(64, True)),
        "flac-tags-picture": flac([(4, vorbis([b"TITLE=x", b"ISRC=XX", b"REPLAYGAIN_TRACK_GAIN=-3 dB"])),
                                   (6, picture()), (1, b"\0" * 16)]),
    }
    for name, content in seeds.items():
        (folder / name).write_bytes(content)


if __name__ == "__main__":
    main()
