#!/usr/bin/env python3
"""The user's PATH in the installer's tests, from exports of HKCU\\Environment (reg export).

  reg_path.py make FILE.reg N sz|expand [;]
      a .reg file (for reg import) that sets a PATH of exactly N characters, some of them not
      ASCII, of that registry type, ending in ";" when asked
  reg_path.py added BEFORE.reg AFTER.reg DIR
      AFTER's PATH is BEFORE's with DIR added once at its end, of the same registry type
"""
import re
import sys


def path_value(export):
    """(type, text) of the Path value of a .reg export (UTF-16), or (None, None)."""
    text = open(export, "rb").read().decode("utf-16")
    text = text.replace("\\\r\n  ", "").replace("\\\n  ", "")
    m = re.search(r'^"Path"=(.*)$', text, re.M | re.I)
    if not m:
        return None, None
    v = m.group(1).rstrip("\r")
    if v.startswith("hex(2):"):
        data = bytes(int(b, 16) for b in v[7:].split(","))
        return "expand", data.decode("utf-16-le").rstrip("\0")
    if v.startswith('"') and v.endswith('"'):
        return "sz", re.sub(r'\\(.)', r"\1", v[1:-1])
    return "other", v


def make(n, semicolon):
    parts = []
    while len(";".join(parts)) < n:
        i = len(parts) + 1
        parts.append(("C:\\工具\\包%03d\\bin" if i % 5 == 0 else "C:\\Tools\\pkg%03d\\bin") % i)
    value = ";".join(parts)[:n]
    # Cut inside an entry, never leaving an empty one; ending in ";" only when asked.
    value = value[:-2] + ("x;" if semicolon else "xx")
    return value


def main():
    if sys.argv[1] == "make":
        value = make(int(sys.argv[3]), len(sys.argv) > 5)
        if sys.argv[4] == "sz":
            data = '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')
        else:
            data = "hex(2):" + ",".join("%02x" % b for b in (value + "\0").encode("utf-16-le"))
        reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"
        reg += '"Path"=%s\r\n' % data
        open(sys.argv[2], "wb").write(b"\xff\xfe" + reg.encode("utf-16-le"))
        return 0
    if sys.argv[1] == "added":
        kind0, before = path_value(sys.argv[2])
        kind1, after = path_value(sys.argv[3])
        entry = sys.argv[4]
        want = before + entry + ";" if before.endswith(";") else before + ";" + entry
        if kind0 != kind1 or after != want:
            print("PATH after install: %s of %d characters, wanted %s of %d (%r ... %r)" %
                  (kind1, len(after or ""), kind0, len(want), (after or "")[:40], (after or "")[-60:]))
            return 1
        return 0
    return 2


sys.exit(main())
