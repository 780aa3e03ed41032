#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Writes the committed seed corpus of each fuzz target (run again after changing a layout)."""
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent / "corpus"
STX, ETX, CRLF = b"\x02", b"\x03", b"\r\n"
T0 = 1797446760000000  # 2026-12-16T18:46:00Z in microseconds


def frame(field: bytes) -> bytes:
    return STX + field + ETX


def chunks(*parts: bytes) -> bytes:
    """Reception layout: a length byte before each chunk (lengths up to 239 only)."""
    return b"".join(bytes([len(p)]) + p for p in parts)


def big_chunk(data: bytes) -> bytes:
    """One chunk of 128 * n bytes (length codes 240 and up)."""
    assert len(data) % 128 == 0 and 1 <= len(data) // 128 <= 16
    return bytes([239 + len(data) // 128]) + data


def to_scale(data: bytes, step_ms: int = 0) -> bytes:
    """Monitor layout: one chunk the software wrote (up to 127 bytes)."""
    return bytes([len(data)]) + struct.pack("b", step_ms) + data


def from_scale(data: bytes, step_ms: int = 0) -> bytes:
    """Monitor layout: one chunk the scale sent."""
    return bytes([0x80 | len(data)]) + struct.pack("b", step_ms) + data


def pcapng_block(kind: int, body: bytes) -> bytes:
    return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)


def capture(*packets: tuple) -> bytes:
    """A capture as the monitor writes it: (microseconds, bytes, 1 from the scale / 2 to it)."""
    out = pcapng_block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    out += pcapng_block(1, struct.pack("<HHI", 152, 0, 0) + struct.pack("<HH", 9, 1) + b"\x06\0\0\0" + b"\0" * 4)
    for time, data, way in packets:
        padded = data + b"\0" * ((4 - len(data) % 4) % 4)
        body = struct.pack("<IIIII", 0, time >> 32, time & 0xFFFFFFFF, len(data), len(data)) + padded
        out += pcapng_block(6, body + struct.pack("<HHI", 2, 4, way) + b"\0" * 4)
    return out


def profile(section: bytes, key: bytes, value: bytes, content: bytes) -> bytes:
    return bytes([len(section), len(key)]) + struct.pack("<H", len(value)) + section + key + value + content


stream = b"".join(frame(b"%05d" % (n * 37 % 100000)) for n in range(400))
seeds = {
    "fuzz_reception": {
        "one_frame": chunks(frame(b"00123")),
        "split_frame": chunks(STX + b"001", b"23" + ETX),
        "two_frames_one_chunk": chunks(frame(b"00123") + frame(b"04560")),
        "states": chunks(frame(b"IIIII"), frame(b"NNNNN"), frame(b"SSSSS"), frame(b"iiiii"), frame(b"IIIIII")),
        "crlf_nul_enq": chunks(frame(b"00123") + CRLF, CRLF, frame(b"00\x00123"), b"\x051234"),
        "short_then_full": chunks(frame(b"12"), frame(b"00123") + STX + b"45", b"678" + ETX),
        "port_sized_chunks": big_chunk(stream[:2048]) + big_chunk(stream[2048:2048 + 640]),
    },
    "fuzz_weight_frame": {
        "digits": b"\xff\x05123",
        "blanks_inside": b"\xff\x05 1 2 ",
        "long": b"\xff\x051234567",
        "states": b"\xff\x05IIIII",
        "lower_case": b"\x05\x05iNs12",
        "blank": b"\xff\x05     ",
        "nothing_allowed": b"\xff\x05-abc\xe1",
        "control_bytes": b"\x03\x07\x01\x1f0\x209",
        "over_255": b"\xff\xff" + b"x" * 254 + b"12345",
    },
    "fuzz_profile_text": {
        "replace": profile(b"TPesoforja_Frm", b"ComboBox1_ItemIndex", b"3",
                           b"; top\n[TPesoforja_Frm]\n  ComboBox1_ItemIndex  =  -1  \nFormVersion=0\n"),
        "add_key": profile(b"a", b"z", b"3", b"[A]\nx=1\n;note\n\n\n[B]\ny=2\n"),
        "append_section": profile(b"New", b"k", b" v ", b"[A]\r\nx=1\r\n"),
        "no_final_ending": profile(b"A", b"z", b"", b"[A]\nx=1"),
        "empty_file": profile(b"TPesoforja_Frm", b"FormVersion", b"0", b""),
        "refused_value": profile(b"A", b"x", b"1\n[Evil]\nx=2", b"[A]\nx=1\n"),
        "refused_key": profile(b"A", b" [x", b"1", b"[A]\nx=1\n"),
        "refused_section": profile(b"A]B", b"x", b"1", b"[A]\nx=1\n"),
        "nul_and_duplicates": profile(b"s", b"a", b"x\x00y", b"\x00[x\n[S]\na=\x00\n[s]\na=2\n[Open\nkey=\tv\t\n"),
        "long_value": profile(b"S", b"k", b"y" * 2100, b"[S]\nk=old\n"),
    },
    "fuzz_integer": {
        "decimal": b"9600",
        "signs": b"   -12",
        "min": b"-2147483648",
        "max": b"2147483647",
        "overflow": b"2147483648",
        "dollar_hex": b"-$80000000",
        "zero_x_hex": b"+0XaF",
        "trailing_space": b"12 ",
        "nul_inside": b"1\x002",
        "bare_prefix": b"0x",
        "leading_zeros": b"0000000000000000000017",
    },
    # Byte 0 seeds the split into reads; the rest is the line.
    "fuzz_frame_parser": {
        "one_frame": b"\x07" + frame(b"00123"),
        "frames_and_line_ends": b"\x01" + frame(b"00123") + CRLF + frame(b"IIIII") + CRLF,
        "odd_fields": b"\x02" + frame(b"") + frame(b"12") + frame(b"1234567"),
        "stx_inside": b"\x03" + STX + b"00" + frame(b"00123") + STX + STX + b"1",
        "noise": b"\x04ENQ\x05\x00" + ETX + b"12" + ETX + frame(b"00001") + b"tail",
        "long_runs": b"\x05" + b"x" * 300 + STX + b"y" * 300 + ETX,
        "stream": b"\x06" + stream[:1024],
    },
    "fuzz_weight_script": {
        "settling": b"# settle\nIIIII 300\n01230 200\n01234 0\n",
        "crlf_and_comments": b"\r\n  123\t 50  # first\r\nSSSSS 1\r\n",
        "bad_weight": b"1 1\nabc 100\n",
        "bad_hold": b"5 -100\n5 1.5\n5 2147483648\n",
        "missing_hold": b"123\n",
        "states_and_digits": b"NNNNN 1\n7 2147483647\n99999 0",
        "control_bytes": b"1\x002 3\n\x01 5",
        "weighing": b"seed 7\nwobble 2\nplace 01234 300\nflash 800 50\nstale 2\nrebound 100\nremove 200\n",
        "bad_weighing": b"flash IIIII 5\nwobble 100000\nseed 4294967296\nstale -1\n",
    },
    # Byte 0: even for a tcp:// name, odd for a listening address.
    "fuzz_line_address": {
        "ipv4": b"\x00tcp://10.0.0.5:4001",
        "host_name": b"\x00TCP://scale-7.plant_a.example:23",
        "ipv6": b"\x00tcp://[::1]:4001",
        "ipv6_zone": b"\x00tcp://[fe80::1%eth0]:65535",
        "no_brackets": b"\x00tcp://::1:4001",
        "bad_port": b"\x00tcp://h:99999",
        "control_bytes": b"\x00tcp://a\tb\x7f:1",
        "listen_port": b"\x014001",
        "listen_any": b"\x01:0",
        "listen_ipv6": b"\x01[::1]:502",
        "listen_scheme": b"\x01tcp://h:1",
    },
    # Byte 0: where the bytes are cut into reads (bit i: after byte i, round and round).
    "fuzz_request_recogniser": {
        "letters_and_byte": b"\x00ENQ\x05",
        "split_letters": b"\xffE" + b"NQ",
        "restart": b"\x55EENQENENQ",
        "byte_inside_letters": b"\x00EN\x05Q",
        "lower_case_and_noise": b"\x0fenq\x02\x0300123\x03ENQENQ",
    },
    # Chunks: a header byte (bit 7 from the scale, bits 0-6 the length), a signed clock step in ms,
    # the bytes.
    "fuzz_monitor_records": {
        "request_and_answer": to_scale(b"ENQ") + from_scale(frame(b"00123"), 2),
        "split_frame_and_state": to_scale(b"\x05") + from_scale(STX + b"II", 1) + from_scale(b"III" + ETX, 1),
        "glued_broken_stray": to_scale(b"ENQ") + from_scale(CRLF + STX + b"12" + frame(b"NNNNN") + frame(b"7"), 3),
        "split_request_and_letters": to_scale(b"E") + to_scale(b"NQ", 1) + to_scale(b"EN\x05ENX") + to_scale(b"EN"),
        "unanswered_and_clock_back": to_scale(b"ENQ") + to_scale(b"ENQ", 100) + from_scale(frame(b"SSSSS"), -5),
        "long_run": from_scale(STX + b"7" * 126) + from_scale(b"7" * 127) + from_scale(b"7" * 20 + ETX),
    },
    "fuzz_recorded_session": {
        "capture": capture((T0, b"ENQ", 2), (T0 + 2100, STX + b"001", 1), (T0 + 3050, b"23" + ETX, 1),
                           (T0 + 100000, b"\x05", 2), (T0 + 104000, b"AB" + STX + b"01" + ETX, 1)),
        "capture_cut": capture((T0, b"ENQ", 2), (T0 + 2100, frame(b"00123"), 1))[:-6],
        "monitor_csv": b"time,direction,gap_ms,kind,field,meaning,weight,since_request_ms,split,hex,text\n"
        b'2026-12-16T15:46:00.000000-03:00,software -> scale,,request,"ENQ","",false,,false,454E51,"ENQ"\n'
        b'2026-12-16T15:46:00.002100-03:00,scale -> software,2.100,frame,"00123","00123",true,2.100,false,'
        b'02303031323303,"<STX>00123<ETX>"\n',
        "monitor_jsonl": b'{"time":"2026-12-16T15:46:00.000000-03:00","direction":"software -> scale","gap_ms":null,'
        b'"kind":"request","hex":"454E51"}\n'
        b'{"time":"2026-12-16T15:46:00.002100-03:00","direction":"scale -> software","gap_ms":2.100,'
        b'"kind":"frame","hex":"02303031323303"}\n',
        "read_csv": b'2026-12-16T15:46:00.003-03:00,frame,"00123","00123",true,02303031323303,3\r\n'
        b'2026-12-16T15:46:00.104-03:00,outside,"AB","",false,4142,\r\n',
        "read_jsonl": b'{"time":"2026-12-16T15:46:00.003-03:00","kind":"frame","field":"00123","meaning":"00123",'
        b'"weight":true,"hex":"02303031323303","since_request_ms":3}\n',
    },
    # Byte 0: where the bytes are cut into reads (bit i: after byte i, round and round).
    "fuzz_telnet_com_port": {
        "data_with_ffh": b"\x55\x02\xff\xff0123\x03",
        "negotiation": b"\x00\xff\xfb\x2c\xff\xfd\x00\xff\xfe\x01",
        "baud_answer": b"\xff\xff\xfa\x2c\x65\x00\x00\x12\xc0\xff\xf0A",
        "ffh_in_subnegotiation": b"\x0f\xff\xfa\x2c\x01\x00\x00\x00\xff\xff\xff\xf0",
        "unended_subnegotiation": b"\x00\xff\xfa\x2c" + b"\x01" * 80 + b"\xff\xf0B",
        "command_inside_subnegotiation": b"\x00\xff\xfa\x2c\x01\xff\xfb\x03C",
        "iac_before_data": b"\x00\xff\x05\xff\xf1\xff",
    },
    "fuzz_serve_config": {
        "two_scales": b"\xef\xbb\xbf# scales\r\n[scale truck]\r\nport=/dev/ttyUSB0\r\nbaud=4800\r\nparity=none\r\n"
        b"request-every=100\r\nsilent-after=200\r\nstable=5\r\nband=2\r\n[scale floor_2]\r\n"
        b"port=tcp://127.0.0.1:4001\r\nrequest=none\r\n",
        "com_port": b"[scale a]\nport=COM3\ndata-bits=7\nstop-bits=2\n",
        "duplicate": b"[scale a]\nport=/dev/x\n[scale A]\nport=/dev/y\n",
        "unknown_key": b"[scale a]\nport=/dev/x\nspeed=9600\n",
        "bad_value": b"[scale a]\nport=\x01udp://x:1\n",
    },
    "fuzz_serve_request": {
        "get": b"GET /api/scales/truck/weight?stable=1&timeout=500 HTTP/1.1\r\nHost: 127.0.0.1:8405\r\n\r\n",
        "upgrade": b"GET /api/ws?scale=truck HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
        b"Connection: Upgrade\r\nOrigin: http://localhost:8405\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
        "bare_lf": b"\nOPTIONS / HTTP/1.0\nOrigin: https://pos.example.com\n\nGET",
        "broken": b"GET /\x01 HTTP/1.1\r\nX: \x7f\r\n\r\n",
    },
    # Byte 0: the reader; byte 1: the second text's length.
    "fuzz_serve_query": {
        "pairs": b"\x00\x06s3cretstable=1&timeout=%32%30&x",
        "weight": b"\x01\x00stable=0&timeout=60000",
        "stream": b"\x02\x00scale=floor%5F2",
        "none": b"\x03\x0elocalhost:8405localhost:8405",
        "host": b"\x03\x00[::1]:8405",
    },
}

for target, files in seeds.items():
    folder = root / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (folder / name).write_bytes(data)
