#!/usr/bin/env python3
"""Writes the small seed corpus under corpus/<target>/ (run from anywhere; overwrites seeds)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def seed(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def file_list(names, count=None):
    slots = b"".join(n.ljust(128, b"\0") for n in names).ljust(1280, b"\0")
    return slots + bytes([len(names) if count is None else count])


def frame(message, data=b"", wparam=0, dwdata=0, length=None):
    size = len(data) if length is None else length
    return struct.pack("<IIII", message, wparam, dwdata, size) + data


def trailer(name, key=b"\x11" * 32, signature=b"\x22" * 64):
    return (struct.pack("<HH", 1, len(name)) + key + name.ljust(256, b"\0") + signature +
            struct.pack("<I", 368) + b"PLOVSIGN")


seed("fuzz_first_block", "binary", bytes(range(32)))
seed("fuzz_first_block", "html-tag", b"<html><body>not a file</body></html>")
seed("fuzz_first_block", "html-doctype", b"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD\">")
seed("fuzz_first_block", "short", b"MZ")

seed("fuzz_file_list", "two-names", file_list([b"patch1.exe", b"data.pak"]))
seed("fuzz_file_list", "bad-names", file_list([b"..", b"a/b", b"c\\d", b"."]))
seed("fuzz_file_list", "count-too-high", file_list([b"x.exe"], count=255))
seed("fuzz_file_list", "no-count", file_list([b"x.exe"])[:1280])
seed("fuzz_file_list", "unterminated", b"y" * 128 + b"\0" * 1152 + b"\x01")

seed("fuzz_message_frames", "file-list", frame(0x4A, file_list([b"patch1.exe"])))
seed("fuzz_message_frames", "close-then-about", frame(0x10) + frame(0x112, wparam=0x10))
seed("fuzz_message_frames", "over-limit", frame(0x4A, length=65537))
seed("fuzz_message_frames", "cut-short", frame(0x4A, b"abc", length=100))

seed("fuzz_signature", "raw-unsigned", b"\0" + b"#!/bin/sh\nexit 0\n")
seed("fuzz_signature", "raw-untrusted-trailer", b"\0" + b"payload\n" + trailer(b"patch1.exe"))
seed("fuzz_signature", "raw-other-name", b"\0" + b"payload\n" + trailer(b"patch2.exe"))
seed("fuzz_signature", "signed-flip-payload", b"\1" + struct.pack("<I", 3) + b"#!/bin/sh\nexit 0\n")
seed("fuzz_signature", "signed-flip-trailer", b"\1" + struct.pack("<I", 300) + b"payload\n")
