#!/usr/bin/env python3
"""licence-texts.py COPYRIGHT OUTDIR NAME=DIR...

Writes OUTDIR/NAME.txt for each library that Qt's source bundles in src/3rdparty/DIR: the
copyright paragraphs of Debian's machine-readable copyright file of that source (COPYRIGHT)
for those files, and the full text of every licence they name.
"""
import re
import sys


def paragraphs(text):
    """The file's paragraphs, each a dict of field -> value (continuation lines kept)."""
    out = []
    for block in re.split(r"\n\s*\n", text):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        if fields:
            out.append(fields)
    return out


def plain(value):
    """A field's text as a reader wants it: the leading blank off, "." lines empty."""
    lines = []
    for line in value.splitlines():
        line = line[1:] if line.startswith(" ") else line
        lines.append("" if line == "." else line)
    return "\n".join(lines)


def names(expression):
    return [n.strip() for n in re.split(r"\bor\b|\band\b|,", expression) if n.strip()]


def main():
    copyright_file, outdir, libs = sys.argv[1], sys.argv[2], sys.argv[3:]
    paras = paragraphs(open(copyright_file, encoding="utf-8").read())
    texts = {p["License"].splitlines()[0].strip(): p["License"]
             for p in paras if "License" in p and "Files" not in p}
    for lib in libs:
        name, folder = lib.split("=", 1)
        prefix = "src/3rdparty/%s/" % folder
        parts, wanted = [], []
        for p in paras:
            files = p.get("Files", "").split()
            # Qt's own import scripts do not ship.
            if not any(f.startswith(prefix) and not f.endswith(".sh") for f in files):
                continue
            parts.append("Files: %s\nCopyright: %s\nLicense: %s" % (
                " ".join(files), plain(p.get("Copyright", "")),
                p["License"].splitlines()[0].strip()))
            for n in names(p["License"].splitlines()[0]):
                if n not in wanted:
                    wanted.append(n)
        if not parts:
            sys.exit("licence-texts: nothing for %s in %s" % (prefix, copyright_file))
        for n in wanted:
            if n not in texts:
                sys.exit("licence-texts: no text of the licence %s (%s)" % (n, name))
            first, _, rest = texts[n].partition("\n")
            parts.append("License: %s\n%s" % (first.strip(), plain(rest)))
        header = ("%s, as Qt's source bundles it (%s), compiled into the Qt files that ship "
                  "beside it. From Debian's copyright file of that source, qt6-base:\n"
                  % (name, prefix.rstrip("/")))
        with open("%s/%s.txt" % (outdir, name), "w", encoding="utf-8") as f:
            f.write(header + "\n" + "\n\n".join(parts) + "\n")


main()
