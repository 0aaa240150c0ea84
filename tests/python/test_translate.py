"""strdump.apply and strdump.diff: translations back into container bytes,
and two versions compared."""

import pytest

import strdump
from conftest import SAMPLE, container

# Records 0 "Hello", 1 "ing" (inside record 2's string), 2 "Good morning".
POOL = b"HelloGood morning"
SHARED = container([1, 1, 1], [(5, 0), (3, 14), (12, 5)], POOL)


def test_apply_fits_in_place_and_grows_at_the_end():
    fitted = strdump.apply(SHARED, {0: "Hi"}, pad=0x20)
    assert len(fitted) == len(SHARED)
    assert [r.raw for r in strdump.read(fitted).records] == [b"Hi", b"ing", b"Good morning"]
    assert fitted.endswith(b"Hi   Good morning")

    grown = strdump.apply(SHARED, {2: "Good evening"}, grow=True)
    # Appended with the NUL that ends every string of a pool.
    assert grown[:len(SHARED)] != SHARED and grown.endswith(b"Good evening\0")
    # The record that read the old bytes reads them still.
    assert [r.raw for r in strdump.read(grown).records] == [b"Hello", b"ing", b"Good evening"]


def test_identity_gives_the_same_bytes():
    data = SAMPLE.read_bytes()
    assert strdump.apply(data, {}) == data
    # Every record given its own text changes nothing.
    records = strdump.read(data).records
    same = {r.record: r.text for r in records
            if "\ufffd" not in r.text and r.raw.decode("cp932", "replace") == r.text}
    assert len(same) > 3
    assert strdump.apply(data, same) == data


def test_apply_raises_every_refusal():
    with pytest.raises(strdump.ApplyError) as caught:
        strdump.apply(SHARED, {0: "Hello world", 2: "Good evening", 1: "caf\u00e9", 9: "x"})
    assert isinstance(caught.value, ValueError)
    assert [record for record, _ in caught.value.refusals] == [0, 1, 2, 9]
    messages = [message for _, message in caught.value.refusals]
    assert messages[0] == "record:0 at 0x00000000: needs 11 bytes, has 5"
    assert "U+00E9" in messages[1] and "column 4" in messages[1]
    assert "shared with record:1" in messages[2]
    assert "no such listed record" in messages[3]


def test_apply_takes_a_byte_for_pad_and_its_options_by_keyword():
    assert strdump.apply(SHARED, {0: "Hi"}, pad=255).endswith(b"Hi\xff\xff\xffGood morning")
    assert strdump.apply(SHARED, {0: "Hi"}, pad=True).endswith(b"Hi\x01\x01\x01Good morning")
    # Never wrapped: 2**64 + 0x41 is no "A", 2**100 no 0.
    for pad in (-1, 256, 2**64 + 0x41, 2**100):
        with pytest.raises(ValueError, match=rf"^apply\(\): pad is a byte, 0 to 255, not {pad}$"):
            strdump.apply(SHARED, {0: "Hi"}, pad=pad)
    with pytest.raises(TypeError):
        strdump.apply(SHARED, {0: "Hi"}, pad=65.0)
    with pytest.raises(TypeError):
        strdump.apply(SHARED, {0: "Hi"}, True)  # grow by keyword only
    with pytest.raises(TypeError):
        strdump.apply(SHARED, {0: "Hi"}, False, 0x20)


def test_a_lone_surrogate_in_a_translation_is_refused_as_encode_refuses_it():
    for text, column in (("H\ud800i", 2), ("\udfff", 1)):
        with pytest.raises(strdump.EncodeError) as caught:
            strdump.apply(SHARED, {2: "Good", 0: text}, grow=True)
        assert (caught.value.column, caught.value.character) == (column, text[column - 1])
        assert caught.value.reason == f"U+{ord(text[column - 1]):04X} is a lone surrogate, not a character (record 0)"
        with pytest.raises(strdump.EncodeError) as encoded:
            strdump.encode(text)
        assert encoded.value.column == column


def test_diff_reports_changes_and_nothing_for_itself():
    assert strdump.diff(SHARED, SHARED) == []
    changes = strdump.diff(SHARED, strdump.apply(SHARED, {0: "Howdy"}))
    assert [(c.kind, c.old_record, c.new_record, c.old_raw, c.new_raw) for c in changes] == [
        ("edited", 0, 0, b"Hello", b"Howdy")]


# Records 0 "a<01>iu" in hiragana, 1 "%d items" (C format), 2 "line\nfeed".
CODES = container([1, 1, 1], [(7, 0), (8, 7), (9, 15)], b"\x82\xa0\x01\x82\xa2\x82\xa4%d itemsline\nfeed")


def test_apply_keeps_control_codes_and_directives():
    for translations, message in [
            ({0: "aiu"}, 'record:0 at 0x00000000: the translation drops "\u27e601\u27e7"'),
            ({1: "items %s"}, 'record:1 at 0x00000007: the translation drops "%d" and adds "%s"')]:
        with pytest.raises(strdump.ApplyError) as caught:
            strdump.apply(CODES, translations)
        assert caught.value.refusals[0][1].startswith(message + ": control codes and format directives")
        allowed = strdump.apply(CODES, translations, allow_code_changes=True)
        record = next(iter(translations))
        assert strdump.read(allowed).records[record].text == translations[record]
    assert strdump.apply(CODES, {0: "a\u27e601\u27e7iu", 1: "%d objs"}) != CODES
    with pytest.raises(TypeError):
        strdump.apply(CODES, {}, False, 0, True)
    with pytest.warns(UserWarning, match="^record:2 at 0x0000000F: 0 line feeds, its source has 1$"):
        strdump.apply(CODES, {2: "one line"})
