#!/usr/bin/python3
"""Builds Keelfill's icon font (family "velloran-icons") out of Font Awesome.

Each line of the map names one of our code points and the Font Awesome icon to draw there. The script keeps only
those glyphs, maps them at our code points alone, and renames the family, so the result cannot be mistaken for the
font it came from (the SIL Open Font License asks that of a modified font). The output is reproducible: the same
source font and map give the same bytes.

    /usr/bin/python3 tools/icon-font/build_icon_font.py [--out autofill/views/resources/VelloranIcons.ttf]

Needs Debian's python3-fonttools and fonts-font-awesome (run it with /usr/bin/python3, which sees them).
"""

import argparse
import pathlib
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
FAMILY = "velloran-icons"
DEFAULT_FONT = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf"
DEFAULT_CSS = "/usr/share/fonts-font-awesome/css/font-awesome.css"


def read_stylesheet(path):
    """Font Awesome's icon names and their code points, from the rules '.fa-NAME:before { content: "\\fXXX"; }'.
    Several names may share one rule."""
    text = pathlib.Path(path).read_text(encoding="utf-8")
    icons = {}
    for selectors, code in re.findall(r"((?:\.fa-[a-z0-9-]+:before,?\s*)+)\{\s*content:\s*\"\\([0-9a-f]+)\";", text):
        for name in re.findall(r"\.fa-([a-z0-9-]+):before", selectors):
            icons[name] = int(code, 16)
    return icons


def read_map(path):
    entries = []
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 3:
            sys.exit(f"{path}:{number}: expected '<code point> <name> <icon>'")
        code = int(fields[0], 16)
        if not 0xE000 <= code <= 0xF8FF:
            sys.exit(f"{path}:{number}: {fields[0]} is outside the private use area")
        entries.append((code, fields[1], fields[2], number))
    return entries


def build(source, stylesheet, map_path, out):
    icons = read_stylesheet(stylesheet)
    font = TTFont(source, recalcTimestamp=False)
    source_cmap = font.getBestCmap()

    mapping = {}  # our code point -> glyph name
    for code, name, icon, number in read_map(map_path):
        if icon not in icons:
            sys.exit(f"{map_path}:{number}: Font Awesome has no icon '{icon}'")
        glyph = source_cmap.get(icons[icon])
        if glyph is None:
            sys.exit(f"{map_path}:{number}: the font has no glyph for '{icon}' (U+{icons[icon]:04X})")
        if mapping.get(code, glyph) != glyph:
            sys.exit(f"{map_path}:{number}: U+{code:04X} ({name}) is already mapped to another icon")
        mapping[code] = glyph

    # Our code points only: Windows Unicode BMP and Unicode BMP subtables, format 4.
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = []
    for platform_id, encoding_id in ((0, 3), (3, 1)):
        table = CmapSubtable.newSubtable(4)
        table.platformID, table.platEncID, table.language = platform_id, encoding_id, 0
        table.cmap = dict(mapping)
        cmap.tables.append(table)
    font["cmap"] = cmap

    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.drop_tables += ["FFTM"]  # the source editor's time stamps
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(mapping))
    subsetter.subset(font)

    names = font["name"]
    version = names.getDebugName(5) or "Version 1.0"
    for name_id in (1, 3, 4, 6, 16, 17, 18, 21, 22):
        names.removeNames(nameID=name_id)
    for name_id, value in ((1, FAMILY), (2, "Regular"), (3, f"{FAMILY}:Regular:{version}"), (4, FAMILY),
                           (6, FAMILY), (10, "Keelfill icons, made of Font Awesome 4.7 glyphs by Dave Gandy "
                                             "(SIL Open Font License 1.1)")):
        names.removeNames(nameID=name_id)
        names.setName(value, name_id, 3, 1, 0x409)
        names.setName(value, name_id, 1, 0, 0)

    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    font.save(str(out))
    return mapping


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=DEFAULT_FONT, help="Font Awesome 4.7 TrueType file")
    parser.add_argument("--stylesheet", default=DEFAULT_CSS, help="Font Awesome's font-awesome.css")
    parser.add_argument("--map", default=str(HERE / "velloran-icons.map"))
    parser.add_argument("--out", default=str(ROOT / "autofill" / "views" / "resources" / "VelloranIcons.ttf"))
    args = parser.parse_args()
    mapping = build(args.source, args.stylesheet, args.map, args.out)
    print(f"{args.out}: {len(mapping)} code points, {len(set(mapping.values()))} glyphs, family {FAMILY}")


if __name__ == "__main__":
    main()
