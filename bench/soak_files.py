#!/usr/bin/env python3
"""Files of the soak (bench/soak.sh): writes and checks them.

  soak_files.py settings FILE FIELD=VALUE...        patch fields of an existing settings file
  soak_files.py check-settings FILE [FIELD=VALUE...] 2320 bytes, loads, fields as given
  soak_files.py firmware FILE SIZE VERSION           write a wrapped firmware file; prints
                                                     "size=N sum=S" of its payload
  soak_files.py check-logger FILE                    every line in the event logger's format,
                                                     the file opened and closed in order
  soak_files.py check-csv FILE ROWS                  an event log CSV: a header and ROWS rows,
                                                     each with the header's number of fields

Exit status 0 when the check passes, 1 when it fails (the reason on standard output), 2 on a
usage error.
"""

import csv
import re
import struct
import sys

SETTINGS_SIZE = 2320
# (offset, kind, area) of the fields the soak sets; the layout of the settings block.
FIELDS = {
    "BaudIndex": (0, "i32", 0),
    "SerialPortNumber": (4, "i32", 0),
    "UsbBoxPortNumber": (740, "i32", 0),
    "PortType": (828, "i32", 0),
    "LaserIpAddress": (836, "ip", 0),
    "LoggingEnabled": (856, "u8", 0),
    "LoggingFolder": (857, "text", 303),
    "LogAllStates": (2297, "u8", 0),
    "LogStates": (2298, "u8", 0),
    "LogTemperatures": (2299, "u8", 0),
    "LogTemperatureInterval": (2300, "i32", 0),
}
POWER_PRESETS = 1166  # five u16, at most 1000 each, or the program applies defaults


def fail(text):
    print(text)
    sys.exit(1)


def read_field(data, name):
    offset, kind, area = FIELDS[name]
    if kind == "i32":
        return str(struct.unpack_from("<i", data, offset)[0])
    if kind == "u8":
        return str(data[offset])
    if kind == "ip":  # first octet in the lowest byte
        return ".".join(str(b) for b in data[offset:offset + 4])
    raw = bytes(data[offset:offset + area])
    return raw.split(b"\0", 1)[0].decode("latin-1")


def write_field(data, name, value):
    offset, kind, area = FIELDS[name]
    if kind == "i32":
        struct.pack_into("<i", data, offset, int(value, 0))
    elif kind == "u8":
        data[offset] = int(value, 0)
    elif kind == "ip":
        data[offset:offset + 4] = bytes(int(o) for o in value.split("."))
    else:
        raw = value.encode("latin-1")
        if len(raw) >= area:
            fail(f"{name}: '{value}' does not fit in {area - 1} bytes")
        data[offset:offset + area] = raw + bytes(area - len(raw))


def pairs(args):
    out = []
    for arg in args:
        name, sep, value = arg.partition("=")
        if not sep or name not in FIELDS:
            print(f"not FIELD=VALUE with a known field: {arg}", file=sys.stderr)
            sys.exit(2)
        out.append((name, value))
    return out


def settings(path, args):
    data = bytearray(open(path, "rb").read())
    if len(data) != SETTINGS_SIZE:
        fail(f"{path}: {len(data)} bytes, not {SETTINGS_SIZE}")
    for name, value in pairs(args):
        write_field(data, name, value)
    with open(path, "wb") as f:
        f.write(data)


def check_settings(path, args):
    data = open(path, "rb").read()
    if len(data) != SETTINGS_SIZE:
        fail(f"{path}: {len(data)} bytes, not {SETTINGS_SIZE}")
    # The program's load rules: a block that breaks them is replaced by defaults.
    baud = struct.unpack_from("<i", data, 0)[0]
    if baud > 6:
        fail(f"{path}: baud index {baud} (at most 6): the program would apply defaults")
    presets = struct.unpack_from("<5H", data, POWER_PRESETS)
    if max(presets) > 1000:
        fail(f"{path}: power presets {presets} (at most 1000): the program would apply defaults")
    for name, value in pairs(args):
        found = read_field(data, name)
        if found != value:
            fail(f"{path}: {name} is '{found}', expected '{value}'")
    print(f"{path}: {SETTINGS_SIZE} bytes, loads" + "".join(
        f", {n}={v}" for n, v in pairs(args)))


def firmware(path, size, version):
    payload = bytearray((i * 7 + 3) & 0xFF for i in range(size))
    text = f"VER={version}".encode()
    payload[1000:1000 + len(text)] = text
    body = b"VRK" + bytes([2]) + bytes(16) + struct.pack("<I", size) + bytes(payload)
    signed = sum(b - 256 if b > 127 else b for b in body)
    with open(path, "wb") as f:
        f.write(body + struct.pack("<I", signed & 0xFFFFFFFF))
    print(f"size={size} sum={sum(payload) % 2**32}")


ALARMS = ["ESM Temperature", "PSU Temperature", "Ambient Temperature", "OSM Temperature",
          "OSM Optics Temperature", "BDO Open", "BDO Short", "RIC BDO", "24v Internal Supply",
          "ESM Snap Switch", "OSM Snap Switch", "Output Fail", "Internal", "Memory",
          "Ground Fault", "Humidity"]
WARNINGS = ["ESM Temperature", "PSU Temperature", "Ambient Temperature", "OSM Temperature",
            "OSM Optics Temperature", "Cooling", "Calibration Failed", "Temperature Sensor",
            "Calibration Required", "RIC BDO", "Humidity"]
STATES = ["EMIT", "IDLE", "SAFETY DELAY", "SWITCH OPEN", "SWITCH CYCLE REQ", "ALARM"]
TEMPERATURES = ["PSU", "ESM", "OSM", "OSM OPT", "AMBIENT", "BDO"]


def alternatives(names):
    return "|".join(re.escape(n) for n in names)


LINE = re.compile(
    rb"(?P<stamp>(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]) = (?:"
    rb"File, (?P<file>Created|Opened|Closed - Laser Shut down|Closed - GUI Closed)"
    rb"|Alarm, (?:ON|OFF) (?:" + alternatives(ALARMS).encode() + rb")"
    rb"|Warning, (?:ON|OFF) (?:" + alternatives(WARNINGS).encode() + rb")"
    rb"|State, (?:" + alternatives(STATES).encode() + rb")"
    rb"|Temperature, (?:" + alternatives(TEMPERATURES).encode() + rb") [^\r\n]{1,9}"
    rb")\r\n")


def check_logger(path):
    data = open(path, "rb").read()
    if not data:
        fail(f"{path}: empty")
    if not data.endswith(b"\r\n"):
        fail(f"{path}: the last line does not end in CR LF (a cut line)")
    counts = {}
    open_now = False
    lines = data[:-2].split(b"\r\n")
    for number, raw in enumerate(lines, 1):
        m = LINE.fullmatch(raw + b"\r\n")
        if not m:
            fail(f"{path}:{number}: not a logger line: {raw[:120]!r}")
        event = (m.group("file") or b"").decode()
        kind = event or raw[14:].split(b",", 1)[0].decode()
        counts[kind] = counts.get(kind, 0) + 1
        # A file is created once, then every close is followed by an open before anything else.
        if event == "Created":
            if number != 1:
                fail(f"{path}:{number}: 'File, Created' after the first line")
            open_now = True
        elif event == "Opened":
            if open_now:
                fail(f"{path}:{number}: 'File, Opened' while the file was open")
            open_now = True
        elif not open_now:
            fail(f"{path}:{number}: a line written while the file was closed: {raw!r}")
        elif event.startswith("Closed"):
            open_now = False
    if open_now:
        fail(f"{path}: the file was left open (no closing line at the end)")
    if not lines[-1].endswith(b"File, Closed - GUI Closed"):
        fail(f"{path}: the last line is not the program's closing line: {lines[-1]!r}")
    summary = ", ".join(f"{k} {v}" for k, v in sorted(counts.items()))
    print(f"{len(lines)} lines, all well-formed ({summary})")


def check_csv(path, rows):
    with open(path, newline="", encoding="latin-1") as f:
        table = list(csv.reader(f))
    if not table:
        fail(f"{path}: empty")
    width = len(table[0])
    for number, row in enumerate(table[1:], 2):
        if len(row) != width:
            fail(f"{path}:{number}: {len(row)} fields, the header has {width}")
    if len(table) - 1 != rows:
        fail(f"{path}: {len(table) - 1} rows, flc reported {rows}")
    print(f"{len(table) - 1} rows of {width} fields")


def main(argv):
    try:
        command, path, *rest = argv[1:]
        if command == "settings":
            settings(path, rest)
        elif command == "check-settings":
            check_settings(path, rest)
        elif command == "firmware":
            size, version = rest
            firmware(path, int(size), version)
        elif command == "check-logger" and not rest:
            check_logger(path)
        elif command == "check-csv":
            (rows,) = rest
            check_csv(path, int(rows))
        else:
            raise ValueError
    except ValueError:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    except OSError as e:
        fail(f"{e.filename}: {e.strerror}")


if __name__ == "__main__":
    main(sys.argv)
