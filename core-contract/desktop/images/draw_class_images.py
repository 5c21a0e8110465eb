#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Draws the 16 x 16 class pictures of the desktop policy designer's component tree as PNG files.

Each picture is a grid of characters, one per pixel, mapped through PALETTE. Run it from this
folder after changing a grid; the PNGs are committed so that the build needs no Python.
"""
import struct
import zlib

PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (40, 40, 40, 255),
    "g": (128, 128, 128, 255),
    "l": (208, 208, 208, 255),
    "w": (255, 255, 255, 255),
    "b": (40, 90, 200, 255),
    "r": (200, 50, 40, 255),
    "y": (230, 190, 40, 255),
    "t": (30, 150, 60, 255),
}

PICTURES = {
    # 0: a class without a picture of its own in the tree's list (not used by the editor)
    "DLG_class_any": [
        "................", "..kkkkkkkkkkk...", "..kwwwwwwwwwk...", "..kwbbbbbbbwk...",
        "..kwwwwwwwwwk...", "..kwbbbbbwwwk...", "..kwwwwwwwwwk...", "..kwbbbbbbbwk...",
        "..kwwwwwwwwwk...", "..kwbbbbwwwwk...", "..kwwwwwwwwwk...", "..kkkkkkkkkkk...",
        "................", "................", "................", "................"],
    "DLG_class_label": [
        "................", "................", "......kk........", ".....kkkk.......",
        ".....k..k.......", "....kk..kk......", "....k....k......", "...kkkkkkkk.....",
        "...k......k.....", "..kk......kk....", "..k........k....", ".kkk......kkk...",
        "................", "bbbbbbbbbbbbbbb.", "................", "................"],
    "DLG_class_edit": [
        "................", "................", "................", "kkkkkkkkkkkkkkkk",
        "kwwwwwwwwwwwwwwk", "kwwwwwwwwwwwwwwk", "kwkwkwkwwkwwwwwk", "kwkwkwkwwkwwwwwk",
        "kwkkkwkwwkwwwwwk", "kwwwwwwwwkwwwwwk", "kwwwwwwwwwwwwwwk", "kkkkkkkkkkkkkkkk",
        "................", "................", "................", "................"],
    "DLG_class_button": [
        "................", "................", "................", "wwwwwwwwwwwwwwwk",
        "wllllllllllllllk", "wllllllllllllglk", "wlllkkkkkkkllglk", "wllllllllllllglk",
        "wlllkkkkkllllglk", "wllllllllllllglk", "wggggggggggggggk", "kkkkkkkkkkkkkkkk",
        "................", "................", "................", "................"],
    "DLG_class_checkbox": [
        "................", "................", "..kkkkkkkkkkk...", "..kwwwwwwwwwk...",
        "..kwwwwwwwwtk...", "..kwwwwwwwttk...", "..kwtwwwwttwk...", "..kwttwwttwwk...",
        "..kwwttttwwwk...", "..kwwwttwwwwk...", "..kwwwwwwwwwk...", "..kwwwwwwwwwk...",
        "..kkkkkkkkkkk...", "................", "................", "................"],
    "DLG_class_radio": [
        "................", "................", ".....kkkkk......", "....kwwwwwk.....",
        "...kwwwwwwwk....", "..kwwwkkkwwwk...", "..kwwkkkkkwwk...", "..kwwkkkkkwwk...",
        "..kwwkkkkkwwk...", "..kwwwkkkwwwk...", "...kwwwwwwwk....", "....kwwwwwk.....",
        ".....kkkkk......", "................", "................", "................"],
    "DLG_class_menuitem": [
        "................", "kkkkkkkkkkkkkkkk", "kllllllllllllllk", "kkkkkkkkkkkkkkkk",
        "kwwwwwwwwwwwwwwk", "kwkkkkkkkwwwwwwk", "kwwwwwwwwwwwwwwk", "kbbbbbbbbbbbbbbk",
        "kbwwwwwwwwbbbbbk", "kbbbbbbbbbbbbbbk", "kwwwwwwwwwwwwwwk", "kwkkkkkkwwwwwwwk",
        "kwwwwwwwwwwwwwwk", "kkkkkkkkkkkkkkkk", "................", "................"],
    "DLG_class_listbox": [
        "................", "kkkkkkkkkkkkkkkk", "kwwwwwwwwwwwklgk", "kwkkkkkkkwwwklgk",
        "kwwwwwwwwwwwkggk", "kbbbbbbbbbbbklgk", "kbwwwwwwbbbbklgk", "kbbbbbbbbbbbklgk",
        "kwwwwwwwwwwwklgk", "kwkkkkkwwwwwklgk", "kwwwwwwwwwwwklgk", "kwkkkkkkkkwwklgk",
        "kwwwwwwwwwwwklgk", "kkkkkkkkkkkkkkkk", "................", "................"],
    "DLG_class_memo": [
        "................", "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwkkkkwwkwk...",
        "..kwwwwwwwkkkk..", "..kwkkkkkkwwwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkkwk..",
        "..kwwwwwwwwwwk..", "..kwkkkkkwwwwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkwwk..",
        "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk..", "................", "................"],
    "DLG_class_other": [
        "................", "......kkkk......", "......kyyk......", "..kk.kkyykk.kk..",
        "..kykkyyyykkyk..", "...kyyyyyyyyk...", "...kyyykkyyyk...", ".kkkyykggkyykkk.",
        ".kyyyykggkyyyyk.", ".kkkyyykkyyykkk.", "...kyyyyyyyyk...", "..kykkyyyykkyk..",
        "..kk.kkyykk.kk..", "......kyyk......", "......kkkk......", "................"],
}


def png(rows):
    raw = b""
    for row in rows:
        assert len(row) == 16, row
        raw += b"\0" + b"".join(bytes(PALETTE[c]) for c in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


for name, rows in PICTURES.items():
    assert len(rows) == 16, name
    with open(name + ".png", "wb") as f:
        f.write(png(rows))
