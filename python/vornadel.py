"""Vornadel from Python: the song player of libvornadel through ctypes.

    import vornadel
    player = vornadel.Player()            # the carried song and presets
    player.seek(bar=41)
    frames = player.render(44100)         # float32 array of shape (44100, 2)

Samples are the mix before the 16-bit conversion (1.0 is PCM_SCALE, 4000, in
16-bit PCM, as `vornadel-render --float` writes them); to_pcm() converts them
as the output does. The library is looked for in
VORNADEL_LIBRARY (a path), beside this file's build tree, then where the
system's loader finds libvornadel.so.0.
"""
import ctypes
import ctypes.util
import os
import pathlib

import numpy

__all__ = ["Player", "VornadelError", "SAMPLE_RATE", "PCM_SCALE", "to_pcm", "clamped_in_pcm"]

_OK = 0

# VORNADEL_SAMPLE_RATE of vornadel.h: frames per second of every render.
SAMPLE_RATE = 44100
# VORNADEL_PCM_SCALE of vornadel.h: a float sample of 1.0 is this much in 16-bit output.
PCM_SCALE = numpy.float32(4000.0)


def to_pcm(samples):
    """Float samples as the output writes them in 16 bits: times PCM_SCALE in
    single precision, nearest even, clamped (NaN gives 0)."""
    product = numpy.asarray(samples, dtype=numpy.float32) * PCM_SCALE
    return numpy.clip(numpy.rint(numpy.nan_to_num(product, nan=0.0)), -32768, 32767).astype(numpy.int16)


def clamped_in_pcm(samples):
    """Which samples to_pcm() clamps: the product rounds outside -32768..32767
    (32767.5 rounds to the even 32768); NaN is not counted."""
    product = numpy.asarray(samples, dtype=numpy.float32) * PCM_SCALE
    return (product >= numpy.float32(32767.5)) | (product < numpy.float32(-32768.5))


class VornadelError(RuntimeError):
    """A call of the library failed; the message is the library's."""


class _Preset(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("text", ctypes.c_char_p), ("size", ctypes.c_size_t)]


class _Position(ctypes.Structure):
    _fields_ = [
        ("frame", ctypes.c_int64),
        ("seconds", ctypes.c_double),
        ("bar", ctypes.c_int32),
        ("beat", ctypes.c_int32),
        ("passes", ctypes.c_int32),
    ]


def _candidates():
    given = os.environ.get("VORNADEL_LIBRARY")
    if given:
        yield given
    root = pathlib.Path(__file__).resolve().parent.parent
    for build in ("build/native", "build"):
        yield str(root / build / "lib" / "libvornadel.so.0")
    found = ctypes.util.find_library("vornadel")
    if found:
        yield found
    yield "libvornadel.so.0"


def _load():
    errors = []
    for path in _candidates():
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            errors.append(str(error))
    raise VornadelError("libvornadel not found: " + "; ".join(errors))


_lib = _load()
_handle = ctypes.c_void_p
_status = ctypes.c_int
for _name, _args in {
    "vornadel_song_create": [ctypes.POINTER(_handle)],
    "vornadel_song_load": [_handle, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p],
    "vornadel_song_load_presets": [_handle, ctypes.POINTER(_Preset), ctypes.c_size_t],
    "vornadel_song_load_preset_folder": [_handle, ctypes.c_char_p],
    "vornadel_song_load_preset_table": [_handle, ctypes.c_void_p, ctypes.c_size_t],
    "vornadel_player_create": [_handle, ctypes.c_int32, ctypes.POINTER(_handle)],
    "vornadel_player_render_float": [_handle, ctypes.c_void_p, ctypes.c_size_t],
    "vornadel_player_seek_frame": [_handle, ctypes.c_int64],
    "vornadel_player_seek_bar": [_handle, ctypes.c_int32],
    "vornadel_player_prepare_seeks": [_handle, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)],
    "vornadel_player_pass_frames": [_handle, ctypes.POINTER(ctypes.c_int64)],
    "vornadel_player_position": [_handle, ctypes.POINTER(_Position)],
    "vornadel_player_set_solo": [_handle, ctypes.c_int32, ctypes.c_int32],
    "vornadel_player_set_mute": [_handle, ctypes.c_int32, ctypes.c_int32],
    "vornadel_player_set_param": [_handle, ctypes.c_int32, ctypes.c_char_p, ctypes.c_double],
}.items():
    getattr(_lib, _name).argtypes = _args
    getattr(_lib, _name).restype = _status
for _name in ("vornadel_song_destroy", "vornadel_player_destroy"):
    getattr(_lib, _name).argtypes = [_handle]
    getattr(_lib, _name).restype = None
for _name in ("vornadel_song_error", "vornadel_player_error"):
    getattr(_lib, _name).argtypes = [_handle]
    getattr(_lib, _name).restype = ctypes.c_char_p


def _check(status, error, handle):
    if status != _OK:
        message = error(handle) if handle else None
        raise VornadelError(message.decode("utf-8", "replace") if message else f"status {status}")


def _bytes(source):
    """A path, bytes, or text."""
    if isinstance(source, (bytes, bytearray)):
        return bytes(source), "song"
    if isinstance(source, os.PathLike) or (isinstance(source, str) and os.path.exists(source)):
        path = os.fspath(source)
        return pathlib.Path(path).read_bytes(), path
    return str(source).encode("utf-8"), "song"


class Player:
    """A player over a song: `song` is a song text, MIDI file or blob (a path,
    bytes or the text itself; None: the carried song), `presets` a preset
    folder or file path, a table (bytes of 3626), or a dict of name -> text."""

    def __init__(self, song=None, presets=None, threads=1):
        self._player = None
        song_handle = _handle()
        _check(_lib.vornadel_song_create(ctypes.byref(song_handle)), _lib.vornadel_song_error, None)
        try:
            if song is not None:
                data, name = _bytes(song)
                _check(_lib.vornadel_song_load(song_handle, data, len(data), name.encode()),
                       _lib.vornadel_song_error, song_handle)
            if presets is not None:
                self._load_presets(song_handle, presets)
            player = _handle()
            _check(_lib.vornadel_player_create(song_handle, int(threads), ctypes.byref(player)),
                   _lib.vornadel_song_error, None)
            self._player = player
        finally:
            _lib.vornadel_song_destroy(song_handle)

    @staticmethod
    def _load_presets(song, presets):
        error = _lib.vornadel_song_error
        if isinstance(presets, dict):
            texts = [(name.encode(), text.encode("utf-8")) for name, text in presets.items()]
            array = (_Preset * len(texts))(*[_Preset(n, t, len(t)) for n, t in texts])
            _check(_lib.vornadel_song_load_presets(song, array, len(texts)), error, song)
        elif isinstance(presets, (bytes, bytearray)):
            _check(_lib.vornadel_song_load_preset_table(song, bytes(presets), len(presets)), error, song)
        elif os.path.isdir(presets):
            _check(_lib.vornadel_song_load_preset_folder(song, os.fspath(presets).encode()), error, song)
        else:
            path = os.fspath(presets)
            data = pathlib.Path(path).read_bytes()
            if len(data) == 3626 and not data.isascii():
                _check(_lib.vornadel_song_load_preset_table(song, data, len(data)), error, song)
            else:
                item = _Preset(path.encode(), data, len(data))
                _check(_lib.vornadel_song_load_presets(song, ctypes.byref(item), 1), error, song)

    def __del__(self):
        if getattr(self, "_player", None):
            _lib.vornadel_player_destroy(self._player)
            self._player = None

    def _call(self, status):
        _check(status, _lib.vornadel_player_error, self._player)

    def render(self, frames):
        """The next `frames` frames as a float32 array of shape (frames, 2)."""
        out = numpy.empty((int(frames), 2), dtype=numpy.float32)
        self._call(_lib.vornadel_player_render_float(self._player, out.ctypes.data, int(frames)))
        return out

    def seek(self, bar=None, frame=None):
        """To the start of a bar (1 is the first) or to a frame, exactly."""
        if (bar is None) == (frame is None):
            raise ValueError("give bar or frame")
        if bar is not None:
            self._call(_lib.vornadel_player_seek_bar(self._player, int(bar)))
        else:
            self._call(_lib.vornadel_player_seek_frame(self._player, int(frame)))

    def prepare_seeks(self, bars=None):
        """Takes the snapshots seeks restore, `bars` bar lines of them (None:
        all) on this thread, the place kept; from then on rendering keeps the
        bar lines it passes too. Returns the bar lines still without one."""
        left = ctypes.c_int32()
        count = 2**31 - 1 if bars is None else int(bars)
        self._call(_lib.vornadel_player_prepare_seeks(self._player, count, ctypes.byref(left)))
        return left.value

    def solo(self, k, on=True):
        """Only soloed instruments sound while any is soloed."""
        self._call(_lib.vornadel_player_set_solo(self._player, int(k), 1 if on else 0))

    def mute(self, k, on=True):
        self._call(_lib.vornadel_player_set_mute(self._player, int(k), 1 if on else 0))

    def set_param(self, instrument, symbol, value):
        """One parameter by its preset name, in the preset file's units."""
        self._call(_lib.vornadel_player_set_param(self._player, int(instrument), symbol.encode(), float(value)))

    @property
    def duration_frames(self):
        """Frames of one pass of the song."""
        frames = ctypes.c_int64()
        self._call(_lib.vornadel_player_pass_frames(self._player, ctypes.byref(frames)))
        return frames.value

    @property
    def passes(self):
        """Passes of the song completed."""
        return self._position().passes

    @property
    def bar(self):
        """The bar sounding (1 is the first); 0 for a song without bars."""
        return self._position().bar

    def _position(self):
        place = _Position()
        self._call(_lib.vornadel_player_position(self._player, ctypes.byref(place)))
        return place
