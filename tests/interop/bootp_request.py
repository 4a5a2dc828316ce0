#!/usr/bin/env python3
"""Sends BOOTP requests as the laser's boot loader does and checks the boot server's answer.

usage: bootp_request.py MAC SERVER_ADDRESS YOUR_ADDRESS
Run inside a network namespace: the sockets are bound to the loopback interface.
"""
import socket
import struct
import sys


def request(mac, xid, server_name=b"stellaris"):
    r = struct.pack("!BBBBIHH4s4s4s4s16s64s128s", 1, 1, 6, 0, xid, 0, 0x8000,
                    bytes(4), bytes(4), bytes(4), bytes(4), mac, server_name, b"")
    vendor = bytes([99, 130, 83, 99, 255])  # magic cookie, end
    return r + vendor + bytes(300 - len(r) - len(vendor))


def main():
    mac = bytes.fromhex(sys.argv[1].replace(":", ""))
    server = socket.inet_aton(sys.argv[2])
    yours = socket.inet_aton(sys.argv[3])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"lo")
    s.bind(("", 68))

    # Another laser's request is not answered.
    other = bytes([mac[0] ^ 1]) + mac[1:]
    s.sendto(request(other, 0x11111111), ("255.255.255.255", 67))
    s.settimeout(1.0)
    try:
        data, _ = s.recvfrom(1024)
        print("answered a request from another MAC address:", data[:8].hex())
        return 1
    except socket.timeout:
        pass

    sent = request(mac, 0x12345678, b"STELLARIS")
    s.sendto(sent, ("255.255.255.255", 67))
    s.settimeout(3.0)
    data, source = s.recvfrom(1024)
    expected = bytearray(sent)
    expected[0] = 2
    expected[16:20] = yours
    expected[20:24] = server
    expected[108:121] = b"firmware.bin\0"
    if len(data) != 300 or data != bytes(expected):
        print("unexpected answer from", source, data.hex())
        return 1
    print("BOOTP answer from %s:%d as expected" % source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
