#!/usr/bin/python3
"""Writes sample.btd, a motion-portrait topic file for the tests, and sample-dump.txt, the text
dump expected of it, computed here independently of the program.

Layout: head 4 | 12 topics x 244 | tail 20. Topic: head 4 | 3 questions x 72 | name 24.
Question: head 4 | text 48 | data 6 | tag 14. Texts end at their first zero byte."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def field(text, size, fill=b"\0"):
    assert len(text) <= size
    return text + fill * (size - len(text))


def text_of(raw):
    return raw.split(b"\0", 1)[0]


record = bytearray()
record += struct.pack("<I", 0x00C0FFEE)
for t in range(12):
    topic = bytearray(struct.pack("<I", 0x1000 + t))
    for q in range(3):
        question = struct.pack("<I", 0x200 + 3 * t + q)
        if t == 3 and q == 1:
            text = b"Q" * 48  # a full field with no zero byte
        elif t == 11:
            text = b"\xff" * 48  # never written: the fresh pattern
        else:
            text = field(b"Question %d.%d \x81\x40?" % (t, q), 48)
        question += text
        question += bytes([t, q, 0xAA, 0xBB, 0xCC, 0xDD])
        question += field(b"tag_%02d_%d" % (t, q), 14)
        assert len(question) == 72
        topic += question
    name = b"N" * 24 if t == 5 else field(b"Topic %d" % t, 24, b"\0")
    if t == 7:
        name = b"Seven\0garbage after zero".ljust(24, b"x")[:24]
    topic += name
    assert len(topic) == 244
    record += topic
record += bytes(range(0xE0, 0xF4))
assert len(record) == 2952

with open(os.path.join(here, "sample.btd"), "wb") as f:
    f.write(record)

dump = b"BTD {\n"
for t in range(12):
    base = 4 + 244 * t
    dump += b"  Topic ('" + text_of(record[base + 220:base + 244]) + b"') {\n"
    for q in range(3):
        qb = base + 4 + 72 * q
        dump += (b"    Question ('" + text_of(record[qb + 4:qb + 52]) + b"' : '" +
                 text_of(record[qb + 58:qb + 72]) + b"')\n")
    dump += b"  }\n\n"
dump += b"}\n"
with open(os.path.join(here, "sample-dump.txt"), "wb") as f:
    f.write(dump)
