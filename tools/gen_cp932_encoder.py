#!/usr/bin/env python3
"""Turn the Windows best-fit table for code page 932 into a strict C++ encoding table.

Usage: gen_cp932_encoder.py CODEPAGES_DIR OUTPUT.cpp   (committed as src/text/generated/cp932_encode_table.cpp)

Reads WCTABLE (Unicode -> bytes) of bestfit932.txt and keeps only the entries
whose bytes decode, by the same file's MBTABLE and DBCSTABLE sections, back to
the same character: a character that Windows writes only by best fit as some
other character is left out, so that the encoder refuses it. Seven characters
that Japanese input methods outside Windows type where Windows text has a
character of its own are added as the codes of those characters.

For the byte notation it also writes, by the decoding table's index, the
UTF-8 of each code that the notation shows as a character: one that decodes
to a character (no control but TAB and LF) whose strict form is the same
bytes.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_code_page_tables import fields, parse, row_numbers  # noqa: E402

# Typed elsewhere -> the Windows character whose code it takes.
OTHER_SYSTEMS = {
    0x301C: 0xFF5E,  # wave dash -> fullwidth tilde
    0x2016: 0x2225,  # double vertical line -> parallel to
    0x2212: 0xFF0D,  # minus sign -> fullwidth hyphen-minus
    0x00A2: 0xFFE0,  # cent sign -> fullwidth cent sign
    0x00A3: 0xFFE1,  # pound sign -> fullwidth pound sign
    0x00AC: 0xFFE2,  # not sign -> fullwidth not sign
    0x2014: 0x2015,  # em dash -> horizontal bar
}


def parse_wctable(path):
    """Unicode unit -> 16-bit code (high byte 0 for a single byte), in file order."""
    lines = [fields(line) for line in path.read_bytes().split(b"\n")]
    lines = [f for f in lines if f]
    for i, f in enumerate(lines):
        if f[0] == b"WCTABLE":
            count = int(f[1])
            table = {}
            for r in lines[i + 1:i + 1 + count]:
                unit, code = int(r[0], 16), int(r[1], 16)
                assert unit not in table, f"U+{unit:04X} is listed twice"
                table[unit] = code
            assert len(table) == count
            return table
    raise SystemExit(f"{path}: no WCTABLE")


def shown(unit):
    """Whether the byte notation shows a character as itself: controls are
    written as bytes (TAB and LF aside), as translators cannot see them and
    tools rewrite CR and drop NUL."""
    if unit < 0x20:
        return unit in (0x09, 0x0A)
    return not 0x7F <= unit <= 0x9F


def utf8_entry(unit):
    """The UTF-8 bytes of a unit from the low byte up, and their count in the top byte."""
    data = chr(unit).encode("utf-8")
    return int.from_bytes(data, "little") | len(data) << 24


def tables(source_dir):
    """(forms, shown_text): unit -> code for the encoder; and, for the byte
    notation, one entry per entry of the decoding table's units (row 0 the
    single bytes, row r the pairs of the r-th lead byte): the UTF-8 of the
    character where the bytes decode to one that is shown and whose strict
    form is the same bytes, else 0."""
    path = source_dir / "bestfit932.txt"
    single, pairs, lead_bytes = parse(path)
    decoded = {(b,): u for b, u in single.items()}
    decoded.update({(lead, trail): u for (lead, trail), u in pairs.items()})

    def code_bytes(code):
        return (code,) if code < 0x100 else (code >> 8, code & 0xFF)

    # The byte notation's brackets need no escape only while no code decodes to them.
    assert not {0x27E6, 0x27E7} & set(decoded.values()), "a code decodes to a notation bracket"
    forms = {u: code for u, code in parse_wctable(path).items()
             if decoded.get(code_bytes(code)) == u}
    for typed, windows in OTHER_SYSTEMS.items():
        assert typed not in forms, f"U+{typed:04X} already has a strict form"
        forms[typed] = forms[windows]
    assert all(forms.get(b) == b for b in range(0x80)), "ASCII must encode as itself"
    assert all(code != 0 for u, code in forms.items() if u != 0), "0 marks characters with no form"

    row_of = row_numbers(lead_bytes)
    shown_text = [0] * ((1 + len(lead_bytes)) * 256)
    for key, u in decoded.items():
        code = key[0] if len(key) == 1 else key[0] << 8 | key[1]
        index = key[0] if len(key) == 1 else row_of[key[0]] << 8 | key[1]
        if shown(u) and forms.get(u) == code:
            shown_text[index] = utf8_entry(u)
    return forms, shown_text


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_cp932_encoder.py CODEPAGES_DIR OUTPUT.cpp")
    source_dir, output = Path(sys.argv[1]), Path(sys.argv[2])
    forms, shown_text = tables(source_dir)
    # Two levels: the high byte of the unit picks a block of 256 codes, the
    # low byte the code. Block 0 is empty and serves every high byte that has
    # no character.
    highs = sorted({u >> 8 for u in forms})
    assert len(highs) < 256, "block numbers must fit in a byte"
    block_of = {high: k + 1 for k, high in enumerate(highs)}
    blocks = [block_of.get(high, 0) for high in range(256)]
    codes = [0] * 256
    for high in highs:
        codes += [forms.get(high << 8 | low, 0) for low in range(256)]
    out = [
        "// Generated by tools/gen_cp932_encoder.py from the Windows best-fit table",
        "// bestfit932.txt (WCTABLE, checked against MBTABLE and DBCSTABLE). Do not edit;",
        "// run the generator instead.",
        "",
        '#include "text/encode_table.h"',
        "",
        "STRDUMP_NAMESPACE_BEGIN",
        "",
        "// Constant data only: nothing is built at start-up.",
        "",
        f"// {len(forms)} characters in {len(highs)} blocks of 256, block 0 empty.",
        "constexpr std::uint8_t cp932_encode_blocks[256] = {",
    ]
    for k in range(0, 256, 16):
        out.append("    " + " ".join(f"{b}," for b in blocks[k:k + 16]))
    out.append("};")
    out.append(f"constexpr std::uint16_t cp932_encode_codes[{len(codes)}] = {{")
    for k in range(0, len(codes), 12):
        out.append("    " + " ".join(f"0x{c:04X}," for c in codes[k:k + 12]))
    out += ["};", ""]
    out.append(f"// {sum(1 for t in shown_text if t)} codes shown as themselves.")
    out.append(f"constexpr std::uint32_t cp932_shown_text[{len(shown_text)}] = {{")
    for k in range(0, len(shown_text), 8):
        out.append("    " + " ".join(f"0x{t:08X}," for t in shown_text[k:k + 8]))
    out += ["};", "", "STRDUMP_NAMESPACE_END", ""]
    output.write_text("\n".join(out), encoding="ascii", newline="\n")


if __name__ == "__main__":
    main()
