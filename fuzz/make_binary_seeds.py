#!/usr/bin/env python3
"""Writes the binary seeds of the packet and rpc targets from their JSON seeds: every JSON packet
seed as a binary packet (fuzz/corpus/packet/*.bin) and every JSON call seed whose id is an
integer as a binary call (fuzz/corpus/rpc/*.bin). The encoding is the one docs/server-rpc.md
describes; this is a second writer of it, independent of the C++ one.

    fuzz/make_binary_seeds.py          (from the top folder)
"""
import datetime
import json
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
TYPES = {"text": 0, "int": 1, "float": 2, "datetime": 3, "bool": 4}
EPOCH = datetime.datetime(1899, 12, 30)


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def text(s):
    b = s.encode("utf-8")
    return varint(len(b)) + b


def serial(iso):
    d = datetime.datetime.fromisoformat(iso)
    delta = d - EPOCH
    return delta.days + delta.seconds / 86400


def cell(kind, v):
    if kind == "text":
        return text("" if v is None else str(v))
    if kind == "bool":
        return bytes([0 if v is None else (2 if v else 1)])
    if v is None:
        return b"\x00"
    if kind == "int":
        return b"\x01" + struct.pack("<q", int(v))
    if kind == "float":
        return b"\x01" + struct.pack("<d", float(v))
    return b"\x01" + struct.pack("<d", serial(v))


def packet(p, block_rows=2):
    fields = p.get("fields", [])
    out = bytearray(b"CIP1") + varint(len(fields))
    for f in fields:
        out += text(f["name"]) + bytes([TYPES[f["type"]]]) + varint(f.get("size", 20))
        out += text(f.get("title", "")) + varint(f.get("displayWidth", 0))
        out += text(f.get("displayFormat", "")) + bytes([0 if f.get("visible", True) else 1])
    rows = p.get("rows", [])
    # Short blocks, so that the seeds hold more than one.
    for start in range(0, len(rows), block_rows):
        block = rows[start:start + block_rows]
        cells = bytearray()
        for i, f in enumerate(fields):
            for r in block:
                cells += cell(f["type"], r[i])
        if not fields:
            cells += bytes(len(block))
        out += varint(len(block)) + varint(len(cells)) + cells
    out += b"\x00"
    return bytes(out)


def value(v):
    if v is None:
        return b"\x00"
    if v is True:
        return b"\x02"
    if v is False:
        return b"\x01"
    if isinstance(v, str):
        return b"\x03" + text(v)
    if isinstance(v, dict):
        return b"\x04" + packet(v)
    if isinstance(v, int):
        return b"\x05" + struct.pack("<q", v)
    return b"\x06" + struct.pack("<d", v)


def call(c):
    out = bytearray(b"CIR1")
    out += b"\x02" + struct.pack("<q", c["id"]) if "id" in c else b"\x00"
    out += text(c["method"])
    params = c.get("params", [])
    out += varint(len(params))
    for p in params:
        out += value(p)
    return bytes(out)


def main():
    for src in sorted((HERE / "corpus/packet").glob("*.json")):
        try:
            src.with_suffix(".bin").write_bytes(packet(json.loads(src.read_text())))
        except (ValueError, KeyError, TypeError, struct.error):
            pass  # a seed the JSON reader refuses has no binary form
    for src in sorted((HERE / "corpus/rpc").glob("*.json")):
        try:
            c = json.loads(src.read_text())
        except ValueError:
            continue
        if not isinstance(c, dict) or not isinstance(c.get("id", 0), int) or "method" not in c:
            continue
        if not isinstance(c.get("params", []), list) or any(
                isinstance(p, list) for p in c.get("params", [])):
            continue
        src.with_suffix(".bin").write_bytes(call(c))


if __name__ == "__main__":
    main()
