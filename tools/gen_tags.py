#!/usr/bin/env python3
"""Generates Morvane/html/tags.inc: the tag names the HTML tree builder and
the converter know, their categories as bit flags, the multiplier of a
perfect hash of the names of up to 16 bytes (tags.h builds its table), a
lookup of the longer names (switch by length, then memcmp), and the name
tables of foreign content (SVG element and attribute case, MathML attribute
case, namespaced attributes).

  gen_tags.py --target   prints the output path relative to the repository
  gen_tags.py PATH       writes the table to PATH
"""
import sys

TARGET = "Morvane/html/tags.inc"

# Categories, in the order of their bits (tags.h names them kTag...).
FLAGS = [
    "Special",            # the "special" category of HTML elements
    "Formatting",         # may sit in the list of active formatting elements
    "Scope",              # boundary of "has an element in scope"
    "ListScope",          # extra boundary of list item scope
    "ButtonScope",        # extra boundary of button scope
    "TableScope",         # boundary of table scope
    "ImpliedEnd",         # closed by "generate implied end tags"
    "ImpliedEndThorough", # closed only by its thorough variant
    "Heading",            # h1 to h6
    "Breakout",           # a start tag that leaves foreign content
    "MathTextPoint",      # MathML text integration point
    "SvgHtmlPoint",       # SVG HTML integration point
    "MathBoundary",       # MathML element that is special and a scope boundary
]

# name: categories. Every HTML element of the standard, the obsolete ones the
# parsing rules still name, and the SVG and MathML names the rules name.
TAGS = {
    "a": "Formatting",
    "abbr": "",
    "acronym": "",
    "address": "Special",
    "annotation-xml": "MathBoundary",
    "applet": "Special Scope",
    "area": "Special",
    "article": "Special",
    "aside": "Special",
    "audio": "",
    "b": "Formatting Breakout",
    "base": "Special",
    "basefont": "Special",
    "bdi": "",
    "bdo": "",
    "bgsound": "Special",
    "big": "Formatting Breakout",
    "blink": "",
    "blockquote": "Special Breakout",
    "body": "Special Breakout",
    "br": "Special Breakout",
    "button": "Special ButtonScope",
    "canvas": "",
    "caption": "Special Scope ImpliedEndThorough",
    "center": "Special Breakout",
    "cite": "",
    "code": "Formatting Breakout",
    "col": "Special",
    "colgroup": "Special ImpliedEndThorough",
    "data": "",
    "datalist": "",
    "dd": "Special ImpliedEnd Breakout",
    "del": "",
    "desc": "SvgHtmlPoint",
    "details": "Special",
    "dfn": "",
    "dialog": "",
    "dir": "Special",
    "div": "Special Breakout",
    "dl": "Special Breakout",
    "dt": "Special ImpliedEnd Breakout",
    "em": "Formatting Breakout",
    "embed": "Special Breakout",
    "fieldset": "Special",
    "figcaption": "Special",
    "figure": "Special",
    "font": "Formatting",
    "footer": "Special",
    "foreignobject": "SvgHtmlPoint",
    "form": "Special",
    "frame": "Special",
    "frameset": "Special",
    "h1": "Special Heading Breakout",
    "h2": "Special Heading Breakout",
    "h3": "Special Heading Breakout",
    "h4": "Special Heading Breakout",
    "h5": "Special Heading Breakout",
    "h6": "Special Heading Breakout",
    "head": "Special Breakout",
    "header": "Special",
    "hgroup": "Special",
    "hr": "Special Breakout",
    "html": "Special Scope TableScope",
    "i": "Formatting Breakout",
    "iframe": "Special",
    "image": "",
    "img": "Special Breakout",
    "input": "Special",
    "ins": "",
    "kbd": "",
    "keygen": "Special",
    "label": "",
    "legend": "",
    "li": "Special ImpliedEnd Breakout",
    "link": "Special",
    "listing": "Special Breakout",
    "main": "Special",
    "malignmark": "",
    "map": "",
    "mark": "",
    "marquee": "Special Scope",
    "math": "",
    "menu": "Special Breakout",
    "meta": "Special Breakout",
    "meter": "",
    "mglyph": "",
    "mi": "MathTextPoint MathBoundary",
    "mn": "MathTextPoint MathBoundary",
    "mo": "MathTextPoint MathBoundary",
    "ms": "MathTextPoint MathBoundary",
    "mtext": "MathTextPoint MathBoundary",
    "nav": "Special",
    "nobr": "Formatting Breakout",
    "noembed": "Special",
    "noframes": "Special",
    "noscript": "Special",
    "object": "Special Scope",
    "ol": "Special ListScope Breakout",
    "optgroup": "ImpliedEnd",
    "option": "ImpliedEnd",
    "output": "",
    "p": "Special ImpliedEnd Breakout",
    "param": "Special",
    "picture": "",
    "plaintext": "Special",
    "pre": "Special Breakout",
    "progress": "",
    "q": "",
    "rb": "ImpliedEnd",
    "rp": "ImpliedEnd",
    "rt": "ImpliedEnd",
    "rtc": "ImpliedEnd",
    "ruby": "Breakout",
    "s": "Formatting Breakout",
    "samp": "",
    "script": "Special",
    "search": "Special",
    "section": "Special",
    # Not special since select content is parsed in body: an end tag of a
    # formatting element around it no longer stops at the select.
    "select": "",
    "selectedcontent": "",
    "slot": "",
    "small": "Formatting Breakout",
    "source": "Special",
    "span": "Breakout",
    "strike": "Formatting Breakout",
    "strong": "Formatting Breakout",
    "style": "Special",
    "sub": "Breakout",
    "summary": "Special",
    "sup": "Breakout",
    "svg": "",
    "table": "Special Scope TableScope Breakout",
    "tbody": "Special ImpliedEndThorough",
    "td": "Special Scope ImpliedEndThorough",
    "template": "Special Scope TableScope",
    "textarea": "Special",
    "tfoot": "Special ImpliedEndThorough",
    "th": "Special Scope ImpliedEndThorough",
    "thead": "Special ImpliedEndThorough",
    "time": "",
    "title": "Special SvgHtmlPoint",
    "tr": "Special ImpliedEndThorough",
    "track": "Special",
    "tt": "Formatting Breakout",
    "u": "Formatting Breakout",
    "ul": "Special ListScope Breakout",
    "var": "Breakout",
    "video": "",
    "wbr": "Special",
    "xmp": "Special",
}

# SVG element names whose case the parser restores.
SVG_ELEMENTS = """altGlyph altGlyphDef altGlyphItem animateColor animateMotion
animateTransform clipPath feBlend feColorMatrix feComponentTransfer feComposite
feConvolveMatrix feDiffuseLighting feDisplacementMap feDistantLight
feDropShadow feFlood feFuncA feFuncB feFuncG feFuncR feGaussianBlur feImage
feMerge feMergeNode feMorphology feOffset fePointLight feSpecularLighting
feSpotLight feTile feTurbulence foreignObject glyphRef linearGradient
radialGradient textPath""".split()

# SVG attribute names whose case the parser restores.
SVG_ATTRIBUTES = """attributeName attributeType baseFrequency baseProfile
calcMode clipPathUnits diffuseConstant edgeMode filterUnits glyphRef
gradientTransform gradientUnits kernelMatrix kernelUnitLength keyPoints
keySplines keyTimes lengthAdjust limitingConeAngle markerHeight markerUnits
markerWidth maskContentUnits maskUnits numOctaves pathLength
patternContentUnits patternTransform patternUnits pointsAtX pointsAtY
pointsAtZ preserveAlpha preserveAspectRatio primitiveUnits refX refY
repeatCount repeatDur requiredExtensions requiredFeatures specularConstant
specularExponent spreadMethod startOffset stdDeviation stitchTiles
surfaceScale systemLanguage tableValues targetX targetY textLength viewBox
viewTarget xChannelSelector yChannelSelector zoomAndPan""".split()

MATHML_ATTRIBUTES = ["definitionURL"]

# Attributes of foreign elements that go into a namespace: the name as the
# token has it, the namespace, and the local name.
FOREIGN_ATTRIBUTES = [
    ("xlink:actuate", "XLink", "actuate"),
    ("xlink:arcrole", "XLink", "arcrole"),
    ("xlink:href", "XLink", "href"),
    ("xlink:role", "XLink", "role"),
    ("xlink:show", "XLink", "show"),
    ("xlink:title", "XLink", "title"),
    ("xlink:type", "XLink", "type"),
    ("xml:lang", "Xml", "lang"),
    ("xml:space", "Xml", "space"),
    ("xmlns", "Xmlns", "xmlns"),
    ("xmlns:xlink", "Xmlns", "xlink"),
]


# The SVG elements whose case is restored are tags too, so that foreign
# content can count its open elements by tag.
for _name in SVG_ELEMENTS:
    TAGS.setdefault(_name.lower(), "")


def enumerator(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("-"))


def lookup_function(fn, names, result):
    """C++ function `fn(std::string_view s)` mapping each of `names` to
    result(name) by a switch on the length and then memcmp."""
    by_len = {}
    for n in names:
        by_len.setdefault(len(n), []).append(n)
    out = [f"{fn}(std::string_view s) {{", "  const char* p = s.data();", "  switch (s.size()) {"]
    for length in sorted(by_len):
        out.append(f"    case {length}:")
        group = sorted(by_len[length])
        if len(group) <= 3:
            for n in group:
                out.append(f'      if (std::memcmp(p, "{n}", {length}) == 0) return {result(n)};')
        else:
            # Many names of one length: first tell them apart by their first byte.
            out.append("      switch (p[0]) {")
            for first in sorted({n[0] for n in group}):
                out.append(f"        case '{first}':")
                for n in group:
                    if n[0] == first:
                        out.append(f'          if (std::memcmp(p, "{n}", {length}) == 0) return {result(n)};')
                out.append("          break;")
            out += ["        default:", "          break;", "      }"]
        out.append("      break;")
    out += ["    default:", "      break;", "  }"]
    return out


# Names of up to this many bytes are found by the hash; tags.h reads them as
# two little-endian 64-bit words, zero past the name's end.
SHORT_NAME = 16
# The slot table has 2 ** bits entries of a byte: the fewest bits for which a
# multiplier turns up within TRIES candidates (2048 slots for some 190 names).
MIN_SLOT_BITS = 11
TRIES = 100000


def tag_hash(names):
    """(bits, m): the first odd multiplier m (from a fixed splitmix64
    sequence) under which ((lo ^ hi) * m) >> (64 - bits) gives every short
    name its own slot, with the fewest bits from MIN_SLOT_BITS on."""
    mask = (1 << 64) - 1
    keys = []
    for n in names:
        b = n.encode().ljust(SHORT_NAME, b"\0")
        keys.append((int.from_bytes(b[:8], "little"), int.from_bytes(b[8:], "little")))
    state = 0

    def splitmix64():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        return z ^ (z >> 31)

    for bits in range(MIN_SLOT_BITS, 17):
        state = 0
        for _ in range(TRIES):
            m = splitmix64() | 1
            if len({((lo ^ hi) * m & mask) >> (64 - bits) for lo, hi in keys}) == len(keys):
                return bits, m
    sys.exit("no perfect hash of the tag names found")


def generate():
    for name, cats in TAGS.items():
        for c in cats.split():
            assert c in FLAGS, (name, c)
    names = sorted(TAGS)
    lines = ["// generated by tools/gen_tags.py; do not edit", ""]
    lines.append("#if defined(MORVANE_TAGS_ENUM)")
    lines += [f"{enumerator(n)}," for n in names]
    lines.append("#elif defined(MORVANE_TAG_FLAGS)")
    lines += [f"constexpr std::uint32_t kTag{f} = 1u << {i};" for i, f in enumerate(FLAGS)]
    # In the header, so that a tag's name and categories cost no call.
    lines.append("inline constexpr std::string_view kTagNames[] = {")
    lines.append('    "",')
    lines += [f'    "{n}",' for n in names]
    lines.append("};")
    lines.append("inline constexpr std::uint32_t kTagFlagTable[] = {")
    lines.append("    0,")
    for n in names:
        cats = TAGS[n].split()
        lines.append("    " + (" | ".join(f"kTag{c}" for c in cats) if cats else "0") + f",  // {n}")
    lines.append("};")
    short = [n for n in names if len(n) <= SHORT_NAME]
    slot_bits, multiplier = tag_hash(short)
    lines.append(f"constexpr std::size_t kTagShortName = {SHORT_NAME};")
    lines.append(f"constexpr unsigned kTagSlotBits = {slot_bits};")
    lines.append(f"constexpr std::uint64_t kTagHash = 0x{multiplier:016x};")
    lines.append("#else")
    long_names = [n for n in names if len(n) > SHORT_NAME]
    lines += lookup_function("static Tag tag_from_long_name", long_names,
                             lambda n: f"Tag::{enumerator(n)}")
    lines += ["  return Tag::Unknown;", "}", ""]

    def case_table(fn, camel_names):
        out = lookup_function(f"std::string_view {fn}", [c.lower() for c in camel_names],
                              lambda n: f'"{next(c for c in camel_names if c.lower() == n)}"')
        return out + ["  return {};", "}", ""]

    lines += case_table("svg_element_name", SVG_ELEMENTS)
    lines += case_table("svg_attribute_name", SVG_ATTRIBUTES)
    lines += case_table("mathml_attribute_name", MATHML_ATTRIBUTES)
    fa = {n: (ns, local) for n, ns, local in FOREIGN_ATTRIBUTES}
    lines += lookup_function("ForeignAttribute foreign_attribute", list(fa),
                             lambda n: f'{{AttrNamespace::{fa[n][0]}, "{fa[n][1]}"}}')
    lines += ["  return {AttrNamespace::None, {}};", "}"]
    lines.append("#endif")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--target":
        print(TARGET)
        return
    if len(sys.argv) != 2:
        sys.exit("usage: gen_tags.py --target | gen_tags.py PATH")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write(generate())


if __name__ == "__main__":
    main()
