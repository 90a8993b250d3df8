#!/usr/bin/env python3
"""Writes docs/units.md: every header of src/ with the opening sentence of its comment, grouped by
library and by what the unit does, followed by the glossary of the player's words.

Run from anywhere: python3 scripts/units_map.py
scripts/check-layout.py compares docs/units.md with what this script makes and checks the glossary.
"""
import pathlib
import re
import sys

COMMAND = "python3 scripts/units_map.py"

# The libraries in the order of docs/layout.md's table, bottom first.
LIBRARIES = ["base", "platform", "platform/sdl", "imaging", "text", "render", "show", "app", "frames", "media", "player"]

# What a unit does, by its name: (library, pattern on the unit's file name without .h, group).
# The first matching rule wins; a unit no rule matches goes to its library's default group.
RULES = [
    ("*", r".*Units$", "start-up order"),
    ("base", r"zvFile|Stream|zvFolders|zvTempFolders|zpZLib|zpZlibUnpack|TextReader|AnsiReader", "files and streams"),
    ("base", r"zvIni", "ini texts"),
    ("base", r"String|zvLists|zvHash|zvSort|zvUTF8|CaseFolding|zvBitUtils", "strings and lists"),
    ("base", r"Thread|SysLock|zpTime|EventList", "threads and time"),
    ("platform", r"winD3D9|winGLPrograms|winGpuBackend|winPS20", "the 3D device"),
    ("platform", r"winDSound|winSoundBackend|winClock|winMMSystem|winAcm|winVorbis|winWma|winDecoderPlugin|winStreamCallbacks",
     "sound"),
    ("platform", r"winFFMpeg", "video"),
    ("platform", r"winPngLib|zvLibUtils", "pictures and image files"),
    ("platform", r"winGdiFonts|winNls", "fonts and text"),
    ("platform", r"winSpool", "printing"),
    ("platform/sdl", r"winSDLSound", "sound"),
    ("imaging", r"VideoSource|VideoExtractor", "video"),
    ("imaging", r"Affine|Bilinear|Resize|resample|DirectDrawing|BitmapUtils|AlphaUtils|ImageAnimator|Shadow|MaskGenerator|BorderGenerator|Curves|winDib",
     "drawing"),
    ("imaging", r"Color|ICC|lcms", "colour"),
    ("render", r"zvDrawFilter|Dev3DEffects|RollTriangles|zvTriController|zvTriangler|ArrowGenerator|BroomGenerator|EaseTable|zvRandom",
     "transitions"),
    ("render", r"Dev3D|DXDev3D|DisplayDriverProfile|Shaders|ShaderTable|TileBitmap", "the 3D device"),
    ("show", r"zvVrxUnpack|FileAccessor|zvVrxLoader|zvVrxSource|SlideUtils|SlideRandom|MacrosToText|ActionTypes",
     "archive and project"),
    ("show", r"VrxEffManager|VrxSlideEffect|TransitionFactory|zvVrxTypes", "transitions"),
    ("show", r"zvCalc|CurveLinear", "expressions and curves"),
    ("show", r"Video|Extractor", "video"),
    ("show", r"DialogPictures", "dialogs and printing"),
    ("app", r"Dialog|Printers|ScreenResolution", "dialogs and printing"),
    ("app", r"DeviceHooks", "the 3D device"),
    ("media", r"VideoSource", "video"),
    ("player", r"zvVrxEngine|SlideLoader|FrameInterpolator|zvVrxShowViewer", "the player's threads"),
    ("player", r"Music", "sound"),
    ("player", r"NavBar|NavigationPanel|ThirdSlide|NinePatch|InputMapping|MouseMove", "input, navigation and overlay"),
    ("player", r"RootItem", "drawing"),
]

DEFAULTS = {
    "base": "base services",
    "platform": "the window layer",
    "platform/sdl": "the window layer",
    "imaging": "pictures and image files",
    "text": "fonts and text",
    "render": "drawing",
    "show": "objects and key frames",
    "app": "the application and its forms",
    "frames": "frames toolkit",
    "media": "sound",
    "player": "start-up, main form and dialogs",
}

# The words a player's user and developer use: (word, unit, name declared in the unit, what it is).
GLOSSARY = [
    ("crossfade", "render/zvDrawFilter", "TAlphaFilter", "the incoming slide fades in over the outgoing one"),
    ("push", "render/zvDrawFilter", "TPushFilter", "the incoming slide pushes the outgoing one out"),
    ("flip", "render/zvDrawFilter2", "TOverturnEffect", "the slide turns about its centre line"),
    ("background picture", "show/zvVrxSlide", "TSlideBackground", "a slide's background; drawn by TVrxSlide"),
    ("key frame", "show/zvVrxObjectProps", "TVrxKeyFrame", "one key frame of an object's animatable properties"),
    ("overlay", "player/VrxThirdSlide3", "TThirdSlide", "what lies over the slides: the logo, the navigation panel, dialog slides"),
    ("navigation panel", "player/VrxNavigationPanel3", "TNavPanel", "the skinned control bar over the show"),
    ("3D screen", "render/Dev3DApp2", "T3DScreen", "the renderer of one draw device: frame, camera, render targets, quads"),
    ("soundtrack mixing", "media/ChannelList", "TCompositeConverter",
     "mixes the items of a composite soundtrack into one PCM stream"),
    ("output mixer", "platform/private/winDSoundMixer", "TSoundMixer",
     "mixes every sound buffer into what the sound backend plays"),
    ("frame pacing", "player/FrameInterpolator", "TFrameInterpolator", "smooths the show clock into an even frame time"),
    ("first frame", "player/zvVrxEngine2", "TVrxEngine",
     "DrawFrame posts enFirstFrame; the show viewer then shows the window"),
    ("error box", "app/VrxDialogs", "ShowSlideshowError", "the \"Slideshow Error\" message box"),
    ("self-running copy", "show/zvVrxUnpack", "TVrxUnpack",
     "reads the show archive appended to a copy of the player's executable"),
    ("transition catalogue", "show/VrxEffManager", "TVRXEffectManager", "the transitions a show may use, by name"),
    ("transition factory", "show/VrxTransitionFactory", "TransitionFactory", "makes the draw filter of a transition"),
    ("slide cache", "show/zvVrxSlideUtils3", "TSlideCache", "the slide containers built around the show time by the slide loader"),
    ("show clock", "media/winTimerChannel", "TwinTimerChannel", "the clock locked to the sound card"),
    ("input mapping", "player/VrxInputMapping", "TInputMappingClass", "a show's keys and mouse buttons to actions"),
    ("3D drawer", "render/DrawManager3D2", "T3DDrawer", "the device drawer that draws every frame through the 3D screen"),
]

MEDIA_NAMES = """\
## The media classes, which is which

The sound classes keep the system's names, which do not say which is which. In media/MusicClasses:
`TMusicPlayer` is the audio player as its users see it and `TMusicPlayerClass` the one that owns
the output device, the channels and the clock; `TChannel` is a sound file as its users see it,
`TCustomChannel` adds how the file decodes, and `TChannelMusic` is the channel that plays the file
through play instances. `TMusicChannel` (media/MusicChannel) is one such play instance, with its
own decoder, buffer and fades; a channel's older instances fade out until the channel killer frees
them. `TTimerChannel` (media/WaveOutDevice) is a millisecond clock as the audio player sees it, and
`TwinTimerChannel` (media/winTimerChannel) the show clock that follows the sound card's play
cursor. In the player, `TVrxChannel` (player/zvVrxMusicLoader2) is the soundtrack's record of one
channel from request to release, `TCustomMusicPlayer` the soundtrack player as the engine drives
it, and `TVrxMusicPlayer` (player/zvVrxMusicPlayer2) the soundtrack player of a show, whose clock
is the show clock.
"""

COMMENT = re.compile(r"^\s*//\s?(.*)$")
SENTENCE_END = re.compile(r"[.!?](?=\s|$)")


def opening_sentence(path):
    """The first sentence of the comment that opens the header, or None."""
    words = []
    for line in path.read_text(errors="replace").splitlines():
        match = COMMENT.match(line)
        if not match:
            break
        words.append(match.group(1).strip())
    text = " ".join(w for w in words if w)
    end = SENTENCE_END.search(text)
    if not end:
        return None
    sentence = text[: end.end()]
    return sentence if len(sentence.split()) >= 3 else None


def library_of(relative):
    """The library of a header path below src/ (the longest listed prefix)."""
    folder = relative.rsplit("/", 1)[0].removesuffix("/private")
    return max((lib for lib in LIBRARIES if folder == lib or folder.startswith(lib + "/")), key=len, default=None)


def group_of(library, stem):
    for lib, pattern, group in RULES:
        if lib in ("*", library) and re.search(pattern, stem):
            return group
    return DEFAULTS[library]


def headers(root):
    src = root / "src"
    return sorted(p.relative_to(src).as_posix() for p in src.glob("**/*.h"))


def faults(root):
    """Headers without an opening sentence or outside the libraries, and glossary names gone."""
    found = []
    for relative in headers(root):
        if library_of(relative) is None:
            found.append(f"src/{relative}: not in a library that scripts/units_map.py knows (LIBRARIES)")
        elif opening_sentence(root / "src" / relative) is None:
            found.append(f"src/{relative}: does not open with a // comment whose first sentence says what it is")
    for word, unit, name, _ in GLOSSARY:
        declared = re.compile(r"\b(class|struct)\s+" + name + r"\b|\b" + name + r"\s*\(")
        texts = [(root / "src" / (unit + ext)) for ext in (".h", ".cpp")]
        if not any(p.exists() and declared.search(p.read_text(errors="replace")) for p in texts):
            found.append(f"glossary '{word}': {name} is no longer declared in src/{unit}; correct GLOSSARY in "
                         "scripts/units_map.py")
    return found


def render(root):
    """The text of docs/units.md."""
    groups = {}
    for relative in headers(root):
        library = library_of(relative)
        sentence = opening_sentence(root / "src" / relative)
        if library is None or sentence is None:
            continue
        unit = relative.removesuffix(".h")
        groups.setdefault(library, {}).setdefault(group_of(library, pathlib.PurePath(unit).name), []).append(
            (unit, sentence))
    out = [
        "# Units",
        "",
        f"Generated by `{COMMAND}` from the opening sentence of every header; do not edit by hand.",
        "Each unit is a .h/.cpp pair under src/; the library table and its layering are in docs/layout.md.",
        "",
        "## Glossary",
        "",
        "| word | unit | class | what it is |",
        "|---|---|---|---|",
    ]
    for word, unit, name, what in GLOSSARY:
        out.append(f"| {word} | {unit} | `{name}` | {what} |")
    out += ["", MEDIA_NAMES.rstrip()]
    for library in LIBRARIES:
        if library not in groups:
            continue
        out += ["", f"## {library}"]
        for group in sorted(groups[library], key=lambda g: (g == "start-up order", g)):
            out += ["", f"### {group}", ""]
            for unit, sentence in groups[library][group]:
                out.append(f"- `{unit}`: {sentence}")
    return "\n".join(out) + "\n"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = faults(root)
    for problem in problems:
        print(problem)
    (root / "docs" / "units.md").write_text(render(root))
    print("wrote docs/units.md")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
