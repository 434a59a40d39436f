from . import _morvane
from ._morvane import FilesError, __version__, convert, convert_file, convert_files

__doc__ = _morvane.__doc__
__all__ = ["convert", "convert_file", "convert_files", "FilesError", "__version__"]
