#!/usr/bin/env python3
"""make_plc_reply_seeds.py -- writes the seed inputs of fuzz_plc_replies into
fuzz/corpus/fuzz_plc_replies/: well-formed replies, byte for byte as a CPU
(and the simulator, on Snap7's server) sends them, for each operation the
target exercises ("ok-" the reads that succeed, "refused-" one whose value
the CPU refuses), and replies that lie about a value ("bad-"), which the
client must turn down. tests/unit/plc_replies_test.cpp replays them all.
Run it again after changing the input format."""
import os
import struct
import sys

AREA, MULTIPLE, COUNTERS, TIMERS, SZL, CLOCK, CONNECT_ONLY, AREA2 = range(8)
FUZZ_NEGOTIATION = 0x08


def tpkt(s7):
    body = bytes([0x02, 0xF0, 0x80]) + s7
    return struct.pack(">BBH", 3, 0, 4 + len(body)) + body


def ack_data(params, data):
    # Acknowledge-data header: protocol id, type 3, reserved, reference,
    # parameter and data lengths, error class and code.
    return struct.pack(">BBHHHHBB", 0x32, 3, 0, 0, len(params), len(data), 0, 0) + params + data


def userdata(params, data):
    return struct.pack(">BBHHHH", 0x32, 7, 0, 0, len(params), len(data)) + params + data


def item(payload, transport=0x04):
    # Transport 0x04 (and 0x03 for a bit) count their length in bits, 0x09 in bytes.
    length = len(payload) if transport == 0x09 else len(payload) * 8 if transport == 0x04 else 1
    return struct.pack(">BBH", 0xFF, transport, length) + payload


def read_reply(items):
    data = b""
    for i, one in enumerate(items):
        data += one
        if len(one) % 2 and i + 1 < len(items):
            data += b"\x00"  # fill byte after an odd item, but for the last
    return tpkt(ack_data(bytes([0x04, len(items)]), data))


def szl_reply(szl_id, index, record_length, records, more=False):
    params = bytes([0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01, 0x01 if more else 0x00,
                    0x00, 0x01 if more else 0x00, 0x00, 0x00])
    body = struct.pack(">HHHH", szl_id, index, record_length, len(records) // record_length if record_length else 0)
    data = struct.pack(">BBH", 0xFF, 0x09, len(body) + len(records)) + body + records
    return tpkt(userdata(params, data))


def szl_next(records, more=False):
    params = bytes([0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01, 0x01, 0x00, 0x01 if more else 0x00, 0x00, 0x00])
    data = struct.pack(">BBH", 0xFF, 0x09, len(records)) + records
    return tpkt(userdata(params, data))


def clock_reply():
    params = bytes([0x00, 0x01, 0x12, 0x08, 0x12, 0x87, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00])
    time = bytes([0x00, 0x19, 0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06])
    data = struct.pack(">BBH", 0xFF, 0x09, len(time)) + time
    return tpkt(userdata(params, data))


def negotiation_reply(pdu=240):
    return tpkt(ack_data(struct.pack(">BBHHH", 0xF0, 0, 1, 1, pdu), b""))


def seed(operation, parameter, replies):
    out = bytes([operation, parameter])
    for reply in replies:
        out += struct.pack(">H", len(reply)) + reply
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "fuzz_plc_replies")
    os.makedirs(folder, exist_ok=True)
    state_records = struct.pack(">HBBBBBB", 0x0000, 0x51, 0x08, 0x00, 0x00, 0x00, 0x00)  # 0x0424: RUN
    seeds = {
        "ok-area-db-2-bytes": seed(AREA, 1, [read_reply([item(b"\x12\x34")])]),
        "ok-area-db-64-bytes": seed(AREA, 63, [read_reply([item(bytes(range(64)))])]),
        "ok-area-merkers-1-byte": seed(AREA2, 0, [read_reply([item(b"\x7F")])]),
        # Parameter 3: four values, bytes 1, 2 and 3 long, then a bit.
        "ok-multiple-4-items": seed(MULTIPLE, 0x03, [read_reply([item(b"\x01"), item(b"\x02\x03"),
                                                              item(b"\x04\x05\x06"), item(b"\x01", 0x03)])]),
        # Parameter 5: a word, then two bytes.
        "ok-multiple-word-and-bytes": seed(MULTIPLE, 0x05, [read_reply([item(b"\x12\x34"), item(b"\x56\x78")])]),
        "ok-multiple-1-item": seed(MULTIPLE, 0, [read_reply([item(b"\x2A")])]),
        "refused-multiple-second-item": seed(MULTIPLE, 1, [read_reply([item(b"\x01"), b"\x0A\x00\x00\x00"])]),
        "ok-counters-2": seed(COUNTERS, 1, [read_reply([item(b"\x01\x2C\x02\x99", 0x09)])]),
        "ok-timers-1": seed(TIMERS, 0, [read_reply([item(b"\x21\x50", 0x09)])]),
        "ok-szl-state": seed(SZL, 0, [szl_reply(0x0424, 0, 20, state_records + bytes(12))]),
        "ok-szl-identity-two-slices": seed(SZL, 1, [szl_reply(0x0011, 0, 28, bytes(28), more=True),
                                                 szl_next(bytes(28))]),
        "ok-szl-empty": seed(SZL, 2, [szl_reply(0x00A0, 0, 20, b"")]),
        "ok-clock": seed(CLOCK, 0, [clock_reply()]),
        "ok-negotiation-only": seed(CONNECT_ONLY | FUZZ_NEGOTIATION, 0, [negotiation_reply()]),
        "ok-negotiation-then-read": seed(AREA | FUZZ_NEGOTIATION, 1, [negotiation_reply(480), read_reply([item(b"\x00\x01")])]),
        # Replies that keep the frame's own lengths but lie about a value:
        # more bytes claimed than carried, fewer carried than asked, and a
        # list that never ends.
        "bad-claims-64-carries-2": seed(AREA, 1, [read_reply([struct.pack(">BBH", 0xFF, 0x04, 64 * 8) + b"\x12\x34"])]),
        "bad-1-byte-for-2": seed(AREA, 1, [read_reply([item(b"\x12")])]),
        "bad-multiple-octets-claim-65535": seed(MULTIPLE, 1, [read_reply([item(b"\x01"),
                                                                          struct.pack(">BBH", 0xFF, 0x09, 65535) + b"\x02\x03"])]),
        "bad-szl-more-follows-forever": seed(SZL, 1, [szl_reply(0x0011, 0, 28, bytes(28), more=True)]
                                              + [szl_next(bytes(196), more=True)] * 400),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
