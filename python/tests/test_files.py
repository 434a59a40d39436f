"""convert_file() and convert_files(): the same results as convert() on the
files' bytes, in order, on any number of threads, and the error policy."""

import errno
import os
from pathlib import Path

import morvane
import pytest
from conftest import load_cases


@pytest.fixture(scope="module")
def pages(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pages")
    paths = []
    for k, case in enumerate(load_cases()):
        path = folder / f"{k:03}.html"
        path.write_bytes(case[1].encode("utf-8"))
        paths.append(path)
    (folder / "latin.html").write_bytes(b'<meta charset="iso-8859-1"><p>\xe9t\xe9</p>')
    paths.append(folder / "latin.html")
    return paths


@pytest.mark.parametrize("jobs", [1, 3, None, 2**80])
def test_files_equal_convert_in_order(pages, jobs):
    expected = [morvane.convert(p.read_bytes(), body_width=30) for p in pages]
    assert morvane.convert_files(pages, jobs=jobs, body_width=30) == expected
    assert morvane.convert_files(iter(str(p) for p in pages), jobs=jobs, body_width=30) == expected


def test_path_forms(pages):
    expected = morvane.convert(pages[0].read_bytes())
    for form in (pages[0], str(pages[0]), os.fsencode(pages[0])):
        assert morvane.convert_file(form) == expected
        assert morvane.convert_file(path=form) == expected
    assert morvane.convert_files([]) == []


def test_file_errors_are_oserrors(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        morvane.convert_file(tmp_path / "missing.html")
    assert raised.value.filename == str(tmp_path / "missing.html")
    with pytest.raises(IsADirectoryError):
        morvane.convert_file(tmp_path)
    with pytest.raises(ValueError, match="embedded null byte"):
        morvane.convert_file("a\0b")
    with pytest.raises(TypeError, match="os.PathLike"):
        morvane.convert_file(3)


def test_every_failed_path_is_named_and_the_rest_converted(pages, tmp_path):
    missing = str(tmp_path / "missing.html")
    paths = [pages[0], missing, pages[1], tmp_path, pages[2]]
    with pytest.raises(morvane.FilesError) as raised:
        morvane.convert_files(paths, jobs=2)
    e = raised.value
    assert isinstance(e, OSError)
    assert str(e).startswith("2 of 5 files could not be converted")
    assert repr(missing) in str(e) and repr(str(tmp_path)) in str(e)
    assert [(type(x), x.errno, x.filename) for x in e.errors] == [
        (FileNotFoundError, errno.ENOENT, missing),
        (IsADirectoryError, errno.EISDIR, str(tmp_path)),
    ]
    assert e.results == [morvane.convert(pages[0].read_bytes()), None,
                         morvane.convert(pages[1].read_bytes()), None,
                         morvane.convert(pages[2].read_bytes())]


@pytest.mark.parametrize("args, kwargs, error, message", [
    (("a.html",), {}, TypeError, "paths must be an iterable of paths, not a single str"),
    ((b"a.html",), {}, TypeError, "not a single bytes"),
    ((3,), {}, TypeError, "not iterable"),
    (([3],), {}, TypeError, "os.PathLike"),
    (([],), {"jobs": 0}, ValueError, "jobs must be at least 1, not 0"),
    (([],), {"jobs": -2}, ValueError, "jobs must be at least 1"),
    (([],), {"jobs": -(2**80)}, ValueError, "jobs must be at least 1"),
    (([],), {"jobs": 2.0}, TypeError, "jobs must be int or None, not float"),
    (([],), {"jobs": True}, TypeError, "jobs must be int or None, not bool"),
    (([],), {"ignore_images": None}, TypeError, "ignore_images must be bool"),
    (([],), {"encoding": "klingon"}, ValueError, "encoding='klingon'"),
    (([],), {"job": 2}, TypeError, "convert_files() got an unexpected keyword argument 'job'"),
])
def test_bad_batch_arguments(args, kwargs, error, message):
    with pytest.raises(error) as raised:
        morvane.convert_files(*args, **kwargs)
    assert message in str(raised.value)
