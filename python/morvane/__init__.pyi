import os
from collections.abc import Iterable
from typing import TypedDict, Union

from typing_extensions import Unpack

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Html = Union[str, bytes, bytearray, memoryview]

class _Options(TypedDict, total=False):
    """The keyword options of every function; defaults in help(morvane.convert)."""

    base_url: str
    ignore_emphasis: bool
    ignore_links: bool
    ignore_images: bool
    google_doc: bool
    dash_unordered_list: bool
    asterisk_emphasis: bool
    body_width: int
    list_indent: int
    hide_strikethrough: bool
    escape_all: bool
    inline_links: bool
    links_each_paragraph: bool
    skip_internal_links: bool
    encoding: str | None

__version__: str

class FilesError(OSError):
    errors: list[OSError]
    results: list[str | None]

def convert(html: _Html, **options: Unpack[_Options]) -> str: ...
def convert_file(path: _Path, **options: Unpack[_Options]) -> str: ...
def convert_files(
    paths: Iterable[_Path], *, jobs: int | None = None, **options: Unpack[_Options]
) -> list[str]: ...
