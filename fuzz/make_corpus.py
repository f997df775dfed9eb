#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target under fuzz/corpus/<target>/.

Run from anywhere: python3 fuzz/make_corpus.py. The files are small valid
inputs (and a few near misses) that give the fuzzer a start in every branch.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(data))


# ----------------------------------------------------------------- PDUs
def pdu(kind, data=b"", send_seq=0, rec_num=0, flag=0x41):
    head = struct.pack(">BBIIH6s6sBBIH", flag, kind, send_seq, 0, 2, b"\x00\x00\x00\x00\x00\x01",
                       b"\x00\x00\x00\x00\x00\x02", 1, 3, 32 + len(data), rec_num)
    return head + data


# set-up bytes: operation (0 ZAK_recv, 1 ZAK_recv_data, 2 ZAK_tlm_recv,
# 3 ZAK_close_client, 4 ZAK_send), bit3 server, bit4 ack mode, bits5-7 state;
# then buffer (0 164600, 1 65600, 2 256, 3 16) and bit2 Free_flag
RECV, RECV_DATA, TLM_RECV, CLOSE, SEND = range(5)


def setup(op=RECV, server=False, ack=False, state=3, buf=0, free=False):
    return bytes([op | (8 if server else 0) | (16 if ack else 0) | (state << 5),
                  buf | (4 if free else 0)])


# ---------------------------------------------------------------- records
def packet(apid, seq_count=0, seq_flags=3, data_len=16, fill=0, patch=None):
    data = bytearray([fill] * data_len)
    for off, val in (patch or {}).items():
        data[off - 6] = val
    return bytes([0x08 | (apid >> 8), apid & 0xFF, (seq_flags << 6) | (seq_count >> 8), seq_count & 0xFF,
                  (data_len - 1) >> 8, (data_len - 1) & 0xFF]) + bytes(data)


TIME = bytes([0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90])


def record(unit, kind=2, vcid=1, time=TIME):
    body = bytearray(64)
    body[14 - 12:23 - 12] = time
    body[24 - 12] = 3
    body[28 - 12] = 7
    body[29 - 12:34 - 12] = b"\x01\x02\x03\x04\x05"
    body[35 - 12] = 0x21
    body[51 - 12:57 - 12] = b"\xaa\xbb\xcc\xdd\xee\xff"
    body[68 - 12:76 - 12] = bytes([0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78])
    body = bytes(body) + unit
    return bytes([kind, 0, vcid, 0, 0, 0, 0, 0]) + struct.pack(">I", len(body)) + body


def marker(kind):
    return bytes([kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])


def md_packet(seq_flags, mid, msf, ssf, count):
    return packet(0x1CA, count, seq_flags, 80, 0, {26: mid >> 8, 27: mid & 0xFF, 28: msf << 6, 34: ssf << 6})


def dump_packet(flag, mark=0xE5, count=0):
    return packet(0x320, count, 3, 40, 0x11, {9: 0x03, 12: flag, 19: mark})


def main():
    # PDU reading
    data2 = record(packet(0x5C4, 1)) + record(packet(0x420, 2))
    write("fuzz_pdu", "client_open_data", setup() + pdu(0, data2, 2, 2) + pdu(6, b"\x01") + pdu(9))
    write("fuzz_pdu", "client_ack_data", setup(ack=True) + pdu(0, data2, 2, 2) + pdu(0, marker(4), 3, 1))
    write("fuzz_pdu", "client_opening_rsp", setup(state=2) + pdu(2, b"\x00") + pdu(0, data2, 2, 2))
    write("fuzz_pdu", "client_open_unexpected_rsp", setup() + pdu(2, b"\x00") + pdu(4))
    write("fuzz_pdu", "server_open_req", setup(server=True, state=1) + pdu(1, b"\x02" * 40) + pdu(5, b"\x10")
          + pdu(3, b"\x00"))
    write("fuzz_pdu", "recv_data_small_buf", setup(RECV_DATA, buf=2) + pdu(0, data2 * 3, 6, 6)
          + pdu(0, b"", 9, 3))
    write("fuzz_pdu", "recv_data_out_of_seq", setup(RECV_DATA) + pdu(0, data2, 5, 2) + pdu(8, b"x"))
    write("fuzz_pdu", "bad_flag", setup() + pdu(0, data2, 2, 2, flag=0x31))
    write("fuzz_pdu", "tlm_pass", setup(TLM_RECV) + pdu(0, marker(1), 1, 1) + pdu(0, data2, 3, 2)
          + pdu(6) + pdu(0, marker(4), 4, 1) + pdu(9) + pdu(7, b"\x30\x00\x00\x00") + pdu(4))
    write("fuzz_pdu", "close_wait", setup(CLOSE) + pdu(0, data2, 2, 2) + pdu(6) + pdu(4))
    write("fuzz_pdu", "close_after_peer", setup(CLOSE, free=True, buf=1) + pdu(9) + pdu(4))
    write("fuzz_pdu", "send_ack_wait", setup(SEND, ack=True) + pdu(6) + pdu(7, b"\x40\x00\x00\x00")
          + pdu(16, bytes(4)))

    # merge, real, passfold, bandfold: a set-up byte, then deliveries, each a
    # 2-byte length and its bytes; state carries across them as in a run
    def deliveries(*ds):
        return b"".join(struct.pack(">H", len(d)) + d for d in ds)

    sts = [record(packet(a, c)) for a, c in ((0x5C4, 10), (0x5C4, 10), (0x5C6, 11), (0x5C8, 12))]
    sc = [record(packet(a, 5)) for a in (0x420, 0x428, 0x440, 0x542, 0x5C2)]
    md = [record(md_packet(1, 0x1234, 1, 3, 1)), record(md_packet(0, 0x1234, 0, 0, 2)),
          record(md_packet(1, 0x4321, 0, 0, 3))]
    dumps = [record(dump_packet(0x40)), record(dump_packet(0x00)), record(dump_packet(0x80)),
             record(dump_packet(0xC0, 0xD5))]
    # unsound records: a packet whose length field claims more than its
    # record holds, a record too short for a packet header, a record that
    # runs past its delivery
    long_claim = bytearray(record(packet(0x5C4, 20)))
    long_claim[76 + 4] = 0x01
    too_short = record(packet(0x5C6, 21)[:4])
    overrun = bytearray(record(packet(0x420, 22)))
    overrun[8:12] = struct.pack(">I", 4000)
    unsound = bytes(long_claim) + too_short + sts[2] + bytes(overrun) + sts[3]
    for target in ("fuzz_merge", "fuzz_real"):
        write(target, "status", b"\x00" + deliveries(b"".join(sts) + marker(4)))
        write(target, "repeats_across_deliveries", b"\x00" + deliveries(sts[0], sts[1], sts[2] + sts[0], sts[0]))
        write(target, "spacecraft", b"\x00" + deliveries(b"".join(sc + sts[:1])))
        write(target, "mission_data", b"\x00" + deliveries(md[0], md[1], md[2]))
        write(target, "dump", b"\x00" + deliveries(b"".join(dumps[:2]), b"".join(dumps[2:])))
        write(target, "sixteen", b"\x04" + deliveries(b"".join((sts + sc + md + dumps)[:16])
                                                      + record(packet(0x5C4, 99)), sts[0]))
        write(target, "first_data", b"\x00" + deliveries(marker(1) + b"".join(sts), marker(4)))
        write(target, "vc_frames", b"\x01" + deliveries(record(bytes([0x00, 0xC5]) + bytes(40)) * 2))
        write(target, "tf_frames", b"\x02" + deliveries(record(bytes(5) + bytes([0x07]) + bytes(40)) * 2))
        write(target, "unsound", b"\x00" + deliveries(unsound, sts[0]))
    write("fuzz_merge", "mission_data_seg", b"\x08" + deliveries(b"".join(md), md[0]))
    write("fuzz_merge", "hk_edition", b"\x0c" + deliveries(record(packet(0x5C4, 0)) + b"".join(sc)))

    # passfold (set-up byte: service, bit2 empty end time)
    hk0 = [record(packet(a, 5), vcid=0) for a in (0x420, 0x428, 0x440)]
    end_minute = bytes([0x20, 0x26, 0x02, 0x29, 0x10, 0x30, 0x07, 0x00, 0x00])
    write("fuzz_passfold", "status", b"\x00" + deliveries(b"".join(sts) + record(packet(0x5C4, 11), vcid=0),
                                                          marker(4)))
    write("fuzz_passfold", "housekeeping", b"\x00" + deliveries(b"".join(hk0), b"".join(sc)))
    write("fuzz_passfold", "end_minute", b"\x00" + deliveries(record(packet(0x5C4, 1), time=end_minute),
                                                              record(packet(0x5C4, 2))))
    write("fuzz_passfold", "empty_end_time", b"\x04" + deliveries(record(packet(0x5C4, 1), time=end_minute)))
    write("fuzz_passfold", "dump_and_md", b"\x00" + deliveries(b"".join(dumps), b"".join(md)))
    write("fuzz_passfold", "vc_frames", b"\x01" + deliveries(record(bytes([0x00, 0xC5]) + bytes(40)) * 2))
    write("fuzz_passfold", "sixteen", b"\x00" + deliveries(b"".join((sts + sc + md + dumps)[:16])))
    write("fuzz_passfold", "unsound", b"\x00" + deliveries(unsound, b"".join(dumps)))

    # bandfold (set-up byte: service, bit2 bandfold_mid)
    def md_rid(seq_flags, mid, msf, ssf, count, rid):
        return packet(0x1CA, count, seq_flags, 80, 0, {26: mid >> 8, 27: mid & 0xFF, 28: msf << 6,
                                                        34: ssf << 6, 70: rid >> 8, 71: rid & 0xFF})

    groups = [record(md_rid(1, 0x1234, 1, 3, 1, 5)), record(md_rid(0, 0x1234, 0, 0, 2, 5)),
              record(md_rid(2, 0x1234, 0, 0, 3, 5)), record(md_rid(1, 0x1234, 1, 1, 4, 6)),
              record(md_rid(3, 0x4321, 3, 3, 5, 6))]
    write("fuzz_bandfold", "groups", b"\x00" + deliveries(b"".join(groups[:2]), b"".join(groups[2:])))
    write("fuzz_bandfold", "groups_mid", b"\x04" + deliveries(b"".join(groups), groups[0]))
    write("fuzz_bandfold", "mixed", b"\x00" + deliveries(b"".join(sts + md), b"".join(dumps + groups)))
    write("fuzz_bandfold", "vc_frames", b"\x01" + deliveries(record(bytes([0x00, 0xC5]) + bytes(40)) * 2))
    write("fuzz_bandfold", "unsound", b"\x00" + deliveries(bytes(long_claim) + groups[0], unsound + groups[1]))

    # the operator dialogue: set-up byte (bit 0 the older dialogue), then the
    # typed text
    write("fuzz_dialogue", "all_bands_packets", b"\x00" + b"3\n1\n20060902123456\n\n \n1\n63\n")
    write("fuzz_dialogue", "sband_two_selectors", b"\x00" + b"1\n2\n20060902123456\n\n20060902130000"
          b"0\n1\n63\n1476\n2047\n1\n63\n1478\n2047\n")
    write("fuzz_dialogue", "default_times_vc", b"\x00" + b"\n1\n\n\n\n2\n5\n63\n")
    write("fuzz_dialogue", "quit", b"\x00" + b"1\n1\nx\n")
    write("fuzz_dialogue", "older_full_selector", b"\x01" + b"\n1\n20060902123456\n\n20060902130000\n\n"
          b"1\n0\n63\n1476\n2047\n")
    # the request file: set-up byte (bit 0 the older dialogue, bit 1 a band
    # on the command line too), then the file
    write("fuzz_request", "example", b"\x00" + b"# one pass\nband = all\nantenna = 1\nstart = 20060902120000\n"
          b"end = rest\nservice = 1\nsband-archive = /tmp\nzakn-log = /tmp/\n")
    write("fuzz_request", "two_selectors", b"\x02" + b"band = S\nantenna = 7\nstart = 20061231235959\n"
          b"end = 20061231235959\nservice = 0\napid1 = 0x5C4\napid-mask1 = 2047\nvcid2 = 63\n")
    write("fuzz_request", "older_selector", b"\x01" + b"band = X\nantenna = 3\nstart = \"20060827100900\"\n"
          b"end = REST\napid1 = 1476\nvcid-mask1 = 0x3f\ndry-run = true\n")
    write("fuzz_request", "refused", b"\x00" + b"[pass]\nband = S, X\nantena = 2\nband = 4\n")
    write("fuzz_dialogue", "long_answers", b"\x00" + b"3" * 200 + b"\n" + b"9" * 40 + b"\n20060902123456789\n")

    # dumpview: dump files
    def dv_packet(data_part, apid=0x320, len_field=None):
        n = len(data_part) + 3 if len_field is None else len_field
        return bytes([0x08 | (apid >> 8), apid & 0xFF, 0xC0, 0x01, n >> 8, n & 0xFF, 0x12, 0x34, 0x56, 0x78]) \
            + data_part

    def dump_id(mem_len):
        return bytes([0x01, 0x02, 0x43, 0x00, 0x10, mem_len >> 16, (mem_len >> 8) & 0xFF, mem_len & 0xFF,
                      0x04, 0xE5, 0x01, 0x23, 0x45])

    write("fuzz_dumpview", "two_packets", dv_packet(dump_id(3) + b"\x80\x81\x82")
          + dv_packet(dump_id(20) + bytes(range(20))))
    write("fuzz_dumpview", "empty_data_part", dv_packet(b"") + dv_packet(dump_id(0)))
    write("fuzz_dumpview", "short_and_long_len", dv_packet(dump_id(300) + bytes(5)) + dv_packet(bytes(8)))
    write("fuzz_dumpview", "largest", dv_packet(dump_id(488) + bytes(range(256)) + bytes(232)))
    write("fuzz_dumpview", "other_apid", dv_packet(dump_id(1) + b"\x00") + dv_packet(dump_id(1) + b"\x00", 0x5C4))

    # definition files
    write("fuzz_envfile", "three_types",
          b"# type port sender destination host\n"
          b"1 5001 0a1B2c3D4e5F 112233445566 127.0.0.1\n"
          b"2 5002 0A1B2C3D4E5F 112233445566 localhost extra fields\n"
          b"3   5003  aabbccddeeff   001122334455   10.1.2.3\n")
    write("fuzz_envfile", "last_wins", b"2 6000 000000000001 000000000002 127.0.0.1\n"
          b"\n 2x 6001 000000000003 000000000004 127.0.0.2\n")
    write("fuzz_envfile", "bad_lines", b" # not a comment\n2 70000 0a1b 112233445566 127.0.0.1\n"
          b"2 5000\t0a1B2c3D4e5F 112233445566 nohost.invalid\n3 5000 0a1B2c3D4e5F 11223344556g 127.0.0.1\n")
    write("fuzz_envfile", "long_line", b"2 5002 0a1B2c3D4e5F 112233445566 " + b"a" * 200 + b"\n")
    write("fuzz_envfile", "commented_entries", b"#2 6000 000000000001 000000000002 127.0.0.9\n"
          b"2 5002 0a1B2c3D4e5F 112233445566 127.0.0.1\n#1 6001 000000000001 000000000002 127.0.0.8\n"
          b"#" + b"-" * 140 + b" 3 6002 000000000001 000000000002 127.0.0.7\n")

    # conversion routines: routine byte, then 16-bit counts/positions, then text
    def args(*vals):
        return b"".join(struct.pack(">h", v) for v in vals)

    write("fuzz_conv", "ascbcd", b"\x00" + args(6, 3, 1) + b"20070123")
    write("fuzz_conv", "ascbcd_odd", b"\x00" + args(5, 1, 2) + b"12345")
    write("fuzz_conv", "aschex", b"\x01" + args(12, 1, 1) + b"0a1B2c3D4e5F")
    write("fuzz_conv", "aschex_bad", b"\x01" + args(4, 1, 1) + b"1a3g")
    write("fuzz_conv", "bcdbin", b"\x02" + args(6, 1) + b"\x07\x01\x23")
    write("fuzz_conv", "ymdtd", b"\x03" + b"\x08\x02\x29")
    write("fuzz_conv", "devid", b"\x04" + struct.pack(">ii", 70123, 10000))
    write("fuzz_conv", "devid_min", b"\x04" + struct.pack(">ii", -2147483648, -1))

    # tovane_sim's reading of a request. Byte 0 even: raw control data after a
    # Data_kind byte (bit 0 set: 1, else 2); odd: arguments the library builds
    # a request from (bits 1-2 the layout, bit 3 by pass number, bit 4 no end).
    def time9(yyyy, ddd, hh, mm, ss):
        return bytes([yyyy >> 8, yyyy & 0xFF, ddd >> 8, ddd & 0xFF, hh, mm, ss, 0, 0])

    start = time9(0x2006, 0x0245, 0x12, 0x34, 0x56)
    end = time9(0x2006, 0x0245, 0x13, 0x00, 0x00)
    sel_all = bytes([0x10, 0, 0, 0, 0, 0, 0])
    sel_sts = bytes([0x10, 0x3F, 0x01, 0x07, 0xFF, 0x05, 0xC4])
    current = bytes(5) + start + end + bytes([1, 16, 33, 1, 1, 241]) + bytes(14) + bytes([2]) + sel_all + sel_sts
    write("fuzz_sim_request", "current", b"\x00\x00" + current)
    write("fuzz_sim_request", "current_by_pass", b"\x00\x00" + bytes([0x01, 0x23, 0x45, 0x67, 0x89]) + bytes(18)
          + bytes([0, 16, 33, 8]) + bytes([1, 64, 2, 128] * 4) + bytes([1]) + bytes([0x80, 0x3F, 4, 0, 0, 0, 0]))
    write("fuzz_sim_request", "older_range", b"\x00\x00" + bytes(5) + start + bytes(9)
          + bytes([1, 16, 33, 1, 64, 1]) + bytes([0x20, 0x3F, 3, 0, 0, 0, 0]))
    write("fuzz_sim_request", "older_type1", b"\x00\x01" + bytes([33, 1, 241, 1]) + sel_all)
    write("fuzz_sim_request", "day_366", b"\x00\x00" + bytes(5) + time9(0x2008, 0x0366, 0x23, 0x59, 0x59)
          + time9(0x2006, 0x0366, 0, 0, 0) + bytes([1, 16, 33, 1, 1, 241]) + bytes(14) + bytes([1]) + sel_all)
    write("fuzz_sim_request", "mixed_services", b"\x00\x00" + current[:43] + bytes([2]) + sel_all
          + bytes([0x40]) + sel_sts[1:])
    args = bytes(range(1, 11)) + bytes([0x07, 0xD6, 9, 2, 12, 34, 56]) + bytes([0x07, 0xD6, 9, 2, 13, 0, 0]) \
        + bytes([33, 16, 0, 1]) + bytes([0, 0, 0, 0, 0x05, 0xC4]) + bytes([1, 241] + [0, 0] * 7) + bytes([1, 64])
    for name, how in (("built_current", 0x01), ("built_older_range", 0x03), ("built_older_type1", 0x05),
                      ("built_by_pass", 0x09), ("built_open_end", 0x11)):
        write("fuzz_sim_request", name, bytes([how]) + args)

    # gaugeview_sink: byte 0 (bit 0 a limit in bytes 1-2, bit 1 two
    # connections split at byte 3 / 256, bits 2-7 write size / 97), then the
    # stream of packets.
    stream = b"".join([packet(0x5C4, 1, 3, 122), packet(0x420, 2, 3, 74), packet(0x320, 3, 3, 250),
                       packet(0x5C4, 2, 3, 122), packet(0x7FF, 0, 3, 1)])
    write("fuzz_sink", "whole", b"\x00\x00\x00\x00" + stream)
    write("fuzz_sink", "cut_tail", b"\x00\x00\x00\x00" + stream + packet(0x5C6, 9, 3, 200)[:50])
    write("fuzz_sink", "header_tail", b"\x00\x00\x00\x00" + stream + b"\x0d\xc4\xc0")
    write("fuzz_sink", "stop_after", bytes([0x01, 0x01, 0x2C, 0x00]) + stream)
    write("fuzz_sink", "two_connections", bytes([0x02, 0x00, 0x00, 0x80]) + stream)
    write("fuzz_sink", "small_writes_limit", bytes([0x03 | (1 << 2), 0x00, 0x90, 0x40]) + stream * 3)


if __name__ == "__main__":
    main()
