"""convert(): the command's output for the same input and flags, the
decoding of bytes, and the errors for wrong arguments."""

import ast
import doctest
import inspect
import re
import threading

import morvane
import pytest
from conftest import CORPUS, ROOT, load_cases, run_cli

CASES = load_cases()


@pytest.mark.parametrize("html, kwargs, flags", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_case_equals_command(cli, html, kwargs, flags):
    expected = run_cli(cli, flags, html.encode("utf-8"))
    assert morvane.convert(html, **kwargs).encode("utf-8") == expected
    assert morvane.convert(html.encode("utf-8"), **kwargs).encode("utf-8") == expected


def test_corpus_equals_command(cli):
    if not CORPUS.is_dir():
        pytest.skip(f"no corpus at {CORPUS}")
    files = sorted(p for p in CORPUS.rglob("*") if p.is_file())
    assert len(files) > 100
    for path in files:
        expected = run_cli(cli, [str(path)]).decode("utf-8")
        assert morvane.convert(path.read_bytes()) == expected, path


ENCODED = [
    ("utf-8 with a byte-order mark", b"\xef\xbb\xbf<p>caf\xc3\xa9</p>", None),
    ("utf-16le with a byte-order mark", "\ufeff<p>café €</p>".encode("utf-16-le"), None),
    ("utf-16be with a byte-order mark", "\ufeff<p>café €</p>".encode("utf-16-be"), None),
    ("a byte-order mark beats encoding", b"\xef\xbb\xbf<p>caf\xc3\xa9</p>", "iso-8859-2"),
    ("meta charset", b'<meta charset="windows-1252"><p>caf\xe9 \x80</p>', None),
    ("http-equiv charset", b'<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1"><p>\xe9</p>', None),
    ("encoding beats meta charset", b'<meta charset="windows-1252"><p>\xb1\xe6</p>', "iso-8859-2"),
    ("encoding alone", b"<p>\xb1\xe6</p>", "iso-8859-2"),
    ("invalid utf-8", b"<p>a\xff\xfeb\xc3</p>", None),
    ("nul bytes", b"<p>a\x00b</p>\x00", None),
]


@pytest.mark.parametrize("data, encoding", [c[1:] for c in ENCODED], ids=[c[0] for c in ENCODED])
def test_bytes_decode_as_command(cli, tmp_path, data, encoding):
    (tmp_path / "in.html").write_bytes(data)
    flags = ["--encoding", encoding] if encoding else []
    expected = run_cli(cli, [*flags, str(tmp_path / "in.html")])
    assert morvane.convert(data, encoding=encoding).encode("utf-8") == expected
    assert morvane.convert(bytearray(data), encoding=encoding).encode("utf-8") == expected
    assert morvane.convert(memoryview(data), encoding=encoding).encode("utf-8") == expected
    assert morvane.convert_file(tmp_path / "in.html", encoding=encoding).encode("utf-8") == expected


def test_str_is_taken_as_text():
    # A str is already decoded: its meta charset and a leading U+FEFF do not
    # send it through another decoding.
    html = '<meta charset="windows-1252"><p>café</p>'
    assert morvane.convert(html) == "café\n\n"
    assert morvane.convert(html.encode("utf-8")) == "cafÃ©\n\n"
    # Lone surrogates, which UTF-8 cannot carry, become U+FFFD, one each,
    # also two that would make a pair in UTF-16; other characters stay.
    assert morvane.convert("<p>a\ud800b</p>") == "a\ufffdb\n\n"
    html = "\ud800<p>a\udbffb\ud83d\ude00\ud7ff\ue000😀</p>\udfff"
    assert morvane.convert(html) == morvane.convert(re.sub("[\ud800-\udfff]", "\ufffd", html))


def test_manual_example_and_keyword_html():
    result = doctest.testmod(morvane)
    assert result.attempted > 0 and result.failed == 0
    assert morvane.convert(html="<b>x</b>", ignore_emphasis=True) == "x\n\n"


def test_signature_matches_stub_and_every_option_is_accepted():
    stub = ast.parse((ROOT / "python" / "morvane" / "__init__.pyi").read_text())
    options = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "_Options")
    stub_names = [s.target.id for s in options.body if isinstance(s, ast.AnnAssign)]
    for function in (morvane.convert, morvane.convert_file, morvane.convert_files):
        params = inspect.signature(function).parameters
        names = [n for n, p in params.items() if p.kind is p.KEYWORD_ONLY and n != "jobs"]
        assert names == stub_names, function.__name__
    # Each default, passed explicitly, is accepted and changes nothing.
    params = inspect.signature(morvane.convert).parameters
    defaults = {n: p.default for n, p in params.items() if p.kind is p.KEYWORD_ONLY}
    html = b"<h1>T</h1><p><a href='/x'>link</a> <em>e</em></p>"
    assert morvane.convert(html, **defaults) == morvane.convert(html)


BAD_ARGUMENTS = [
    ((), {}, TypeError, "missing 1 required positional argument: 'html'"),
    (("a", "b"), {}, TypeError, "takes 1 positional argument but 2 were given"),
    (("a",), {"html": "b"}, TypeError, "multiple values for argument 'html'"),
    ((3,), {}, TypeError, "html must be str or a bytes-like object, not int"),
    ((None,), {}, TypeError, "html must be str or a bytes-like object"),
    (("a",), {"ignore_link": True}, TypeError, "unexpected keyword argument 'ignore_link'"),
    (("a",), {"jobs": 2}, TypeError, "unexpected keyword argument 'jobs'"),
    (("a",), {"ignore_links\0": True}, TypeError, "unexpected keyword argument 'ignore_links\\x00'"),
    (("a",), {"ignore_links": 1}, TypeError, "ignore_links must be bool, not int"),
    (("a",), {"google_doc": "yes"}, TypeError, "google_doc must be bool, not str"),
    (("a",), {"body_width": "72"}, TypeError, "body_width must be int, not str"),
    (("a",), {"body_width": 7.5}, TypeError, "body_width must be int, not float"),
    (("a",), {"list_indent": True}, TypeError, "list_indent must be int, not bool"),
    (("a",), {"body_width": 2**63}, ValueError, "body_width must fit in a signed 64-bit integer"),
    (("a",), {"list_indent": -(2**63) - 1}, ValueError, "list_indent must fit"),
    (("a",), {"base_url": None}, TypeError, "base_url must be str, not NoneType"),
    (("a",), {"base_url": b"http://x/"}, TypeError, "base_url must be str, not bytes"),
    ((b"a",), {"encoding": "no-such-thing"}, ValueError, "encoding='no-such-thing' is not an encoding"),
    ((b"a",), {"encoding": 8}, TypeError, "encoding must be str, not int"),
    (("a",), {"encoding": "utf-8"}, TypeError, "encoding applies to bytes input"),
]


@pytest.mark.parametrize("args, kwargs, error, message", BAD_ARGUMENTS)
def test_bad_arguments(args, kwargs, error, message):
    with pytest.raises(error) as raised:
        morvane.convert(*args, **kwargs)
    assert message in str(raised.value)


def test_extreme_widths_convert():
    text = "<p>" + "word " * 50 + "</p><ol start='-3'><li>x</li></ol>"
    for width in (-(2**63), -1, 1, 2**63 - 1):
        assert morvane.convert(text, body_width=width, list_indent=width).endswith("\n")


def test_threads_give_the_same_results():
    # Conversions run without the GIL; many at once must not disturb each other.
    inputs = [case[1] * 20 for case in CASES]
    expected = [morvane.convert(html) for html in inputs]
    results = [None] * len(inputs)

    def work(start):
        for k in range(start, len(inputs), 8):
            results[k] = morvane.convert(inputs[k])

    threads = [threading.Thread(target=work, args=(s,)) for s in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected
