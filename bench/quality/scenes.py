"""Scenes whose true colours are known, and the casts, exposures, noise and
clipped highlights the benchmark renders them under.

A scene is a truth image in linear sRGB with a ColorChecker chart in it: the
chart alone on a dark board, or pasted into a photograph. The chart's 24
patches come from Argyll's measured reference (Lab under D50, adapted to D65
by Bradford, clipped into sRGB's gamut); the photographs are the CC0 and
public-domain ones that Debian's scikit-image package ships.

Light is modelled as a camera whose sensors are the sRGB primaries, white
balanced for D65, in which the diagonal (von Kries) model holds: a scene lit
by illuminant L is its truth with each linear channel multiplied by the
linear sRGB of L's white point, scaled so that its largest channel is 1. The
true illuminant of every rendering is therefore known exactly; so is the
ideal correction (divide it out), and the angle between that vector and the
grey axis is the cast's size.
"""

import dataclasses
import pathlib

import cv2
import numpy as np

import colour

ARGYLL = pathlib.Path("/usr/share/color/argyll/ref")
COLORD = pathlib.Path("/usr/share/colord")
PHOTOS = pathlib.Path("/usr/lib/python3/dist-packages/skimage/data")

# Illuminants: name, what it stands for, spectrum file.
ILLUMINANTS = [
    ("A", "tungsten, 2856 K", COLORD / "illuminant/CIE-A.sp"),
    ("F11", "narrow-band fluorescent (TL84), 4000 K", COLORD / "illuminant/CIE-F11.sp"),
    ("F2", "cool white fluorescent, 4230 K", COLORD / "illuminant/CIE-F2.sp"),
    ("D50", "horizon daylight, 5000 K", COLORD / "illuminant/CIE-D50.sp"),
    ("F1", "daylight fluorescent, 6430 K", ARGYLL / "F1.sp"),
    ("D65", "noon daylight, no cast", COLORD / "illuminant/CIE-D65.sp"),
    ("C", "average daylight (CIE C), 6774 K", ARGYLL / "CIE_C.sp"),
    ("D93", "blue sky, 9300 K", COLORD / "illuminant/CIE-D93.sp"),
]
CMF = COLORD / "cmf/CIE1931-2deg-XYZ.cmf"

# Photographs: name, file (licence as scikit-image's data module states it).
PHOTOGRAPHS = [
    ("coffee", "coffee.png"),  # CC0, Rachel Michetti
    ("astronaut", "astronaut.png"),  # public domain, NASA
    ("chelsea", "chelsea.png"),  # CC0, Stefan van der Walt
    ("rocket", "rocket.jpg"),  # public domain, SpaceX
]

# Conditions: name, exposure in EV, noise, specular highlights.
@dataclasses.dataclass(frozen=True)
class Condition:
    name: str
    ev: float = 0.0
    noise: bool = False
    highlights: bool = False


CONDITIONS = [
    Condition("plain"),
    Condition("under", ev=-1.0),
    Condition("over", ev=1.0),
    Condition("noise", noise=True),
    Condition("highlights", highlights=True),
]

# Sensor noise in linear light: shot noise plus read noise.
SHOT_NOISE = 0.0004
READ_NOISE = 0.004
# A specular highlight reflects this many times the light of a white patch.
HIGHLIGHT_GAIN = 3.0

# Patch order of the chart, row by row: 18 colours, then six greys from white
# to black.
NEUTRALS = list(range(18, 24))
# The greys that are neither white (which clips) nor black (which a black
# point crushes): the ones the angular error is read on.
MIDDLE_GREYS = [19, 20, 21, 22]
COLOURS = list(range(18))


def chart_lab():
    """The 24 reference Lab values (D50) in row order A01..D06."""
    rows, in_data = {}, False
    with open(ARGYLL / "ColorChecker.cie", encoding="ascii") as text:
        for line in text:
            words = line.split()
            if words[:1] == ["BEGIN_DATA"]:
                in_data = True
            elif words[:1] == ["END_DATA"]:
                in_data = False
            elif in_data and len(words) == 4:
                rows[words[0]] = [float(w) for w in words[1:]]
    ids = [f"{row}{col:02d}" for row in "ABCD" for col in range(1, 7)]
    return np.array([rows[i] for i in ids])


def chart_truth_linear():
    """The patches' true linear sRGB, clipped into the gamut (the cyan patch
    lies just outside it)."""
    return np.clip(colour.d50_lab_to_linear(chart_lab()), 0.0, 1.0)


def illuminant_vectors():
    """Name -> linear sRGB of the illuminant's white, largest channel 1."""
    cmf = colour.read_spectrum(CMF)
    out = {}
    for name, _, path in ILLUMINANTS:
        rgb = colour.XYZ_TO_SRGB @ colour.white_point(colour.read_spectrum(path), cmf)
        out[name] = rgb / rgb.max()
    return out


@dataclasses.dataclass(frozen=True)
class ChartLayout:
    """Where the chart's patches lie: a 6 x 4 grid of square patches with
    gaps, its top-left corner at (x, y)."""

    x: int
    y: int
    patch: int
    gap: int

    @property
    def width(self):
        return 6 * self.patch + 7 * self.gap

    @property
    def height(self):
        return 4 * self.patch + 5 * self.gap

    def patch_box(self, index):
        row, col = divmod(index, 6)
        x0 = self.x + self.gap + col * (self.patch + self.gap)
        y0 = self.y + self.gap + row * (self.patch + self.gap)
        return x0, y0, x0 + self.patch, y0 + self.patch

    def inner_box(self, index):
        """The middle of a patch, a fifth of its side in from each edge, so
        that no edge or resampled border enters a patch's reading."""
        x0, y0, x1, y1 = self.patch_box(index)
        m = self.patch // 5
        return x0 + m, y0 + m, x1 - m, y1 - m


# The chart's frame: the black of a real chart's card.
FRAME_LINEAR = float(colour.srgb_decode(0.09))


def draw_chart(image, layout):
    x0, y0 = layout.x, layout.y
    image[y0 : y0 + layout.height, x0 : x0 + layout.width] = FRAME_LINEAR
    for i, rgb in enumerate(chart_truth_linear()):
        a, b, c, d = layout.patch_box(i)
        image[b:d, a:c] = rgb


@dataclasses.dataclass
class Scene:
    name: str
    truth: np.ndarray  # linear sRGB, H x W x 3, float64
    layout: ChartLayout
    highlight_mask: np.ndarray  # H x W bool: where speculars go


def read_photo_linear(path, size=None):
    """A photograph as linear sRGB; resized (in linear light) and centre-cropped
    to cover `size` (width, height) when one is given."""
    encoded = cv2.imread(str(path), cv2.IMREAD_COLOR)
    if encoded is None:
        raise FileNotFoundError(f"{path}: cannot read (is python3-skimage installed?)")
    linear = colour.srgb_decode(encoded[..., ::-1] / 255.0)
    if size is None:
        return linear
    w, h = size
    scale = max(w / linear.shape[1], h / linear.shape[0])
    resized = cv2.resize(
        linear,
        (round(linear.shape[1] * scale), round(linear.shape[0] * scale)),
        interpolation=cv2.INTER_AREA,
    )
    top = (resized.shape[0] - h) // 2
    left = (resized.shape[1] - w) // 2
    return resized[top : top + h, left : left + w]


def highlight_discs(height, width, layout, seed):
    """A few round speculars, about 1 % of the frame, off the chart."""
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:height, 0:width]
    mask = np.zeros((height, width), dtype=bool)
    radius = max(3, round(0.03 * min(height, width)))
    placed = 0
    while placed < 4:
        cx = int(rng.integers(radius, width - radius))
        cy = int(rng.integers(radius, height - radius))
        near_chart = (
            layout.x - radius <= cx <= layout.x + layout.width + radius
            and layout.y - radius <= cy <= layout.y + layout.height + radius
        )
        if near_chart:
            continue
        mask |= (xx - cx) ** 2 + (yy - cy) ** 2 <= radius**2
        placed += 1
    return mask


def chart_in_corner(height, width):
    """A chart 45 % of the frame's width in its lower right corner."""
    patch = int(0.45 * width / (6 + 7 * 0.25))
    gap = max(2, patch // 4)
    layout = ChartLayout(0, 0, patch, gap)
    margin = max(4, width // 40)
    return ChartLayout(width - layout.width - margin, height - layout.height - margin, patch, gap)


def chart_board(seed=0):
    """The chart alone on a mid-dark board, as photographed for calibration."""
    height, width = 320, 480
    image = np.full((height, width, 3), float(colour.srgb_decode(0.35)))
    patch, gap = 60, 12
    layout = ChartLayout((width - (6 * patch + 7 * gap)) // 2, (height - (4 * patch + 5 * gap)) // 2, patch, gap)
    draw_chart(image, layout)
    mask = np.zeros((height, width), dtype=bool)
    # Speculars on the board, above and below the chart.
    yy, xx = np.mgrid[0:height, 0:width]
    for cx in (60, 200, 300, 420):
        mask |= (xx - cx) ** 2 + (yy - 14) ** 2 <= 8**2
    return Scene("chart", image, layout, mask)


def photo_scene(name, filename, size=None, seed=0):
    image = read_photo_linear(PHOTOS / filename, size).copy()
    height, width = image.shape[:2]
    layout = chart_in_corner(height, width)
    draw_chart(image, layout)
    return Scene(name, image, layout, highlight_discs(height, width, layout, seed))


def all_scenes():
    scenes = [chart_board()]
    for i, (name, filename) in enumerate(PHOTOGRAPHS, start=1):
        scenes.append(photo_scene(name, filename, seed=i))
    return scenes


def lit(truth, illuminant, ev=0.0, highlight_mask=None, rng=None):
    """The scene as the camera records it, linear and clipped to 0..1: the
    truth at the exposure, speculars where the mask says, the illuminant's
    channel gains, then noise if a generator is given."""
    x = truth * (2.0**ev)
    if highlight_mask is not None:
        x = x.copy()
        x[highlight_mask] = HIGHLIGHT_GAIN
    x = x * np.asarray(illuminant)
    if rng is not None:
        sigma = np.sqrt(SHOT_NOISE * np.maximum(x, 0.0) + READ_NOISE**2)
        x = x + rng.standard_normal(x.shape) * sigma
    return np.clip(x, 0.0, 1.0)


def quantise(linear, depth):
    """Linear light to encoded sRGB integers of the depth (8 or 16 bits)."""
    top = 255 if depth == 8 else 65535
    encoded = np.round(colour.srgb_encode(linear) * top)
    return encoded.astype(np.uint8 if depth == 8 else np.uint16)


def write_png(path, samples):
    """RGB samples to a PNG (8- or 16-bit by the array's type); every write
    is checked."""
    if not cv2.imwrite(str(path), np.ascontiguousarray(samples[..., ::-1])):
        raise OSError(f"{path}: cannot write")


def read_png(path):
    """Any 8- or 16-bit RGB image file back to RGB samples, as every method's
    output is read."""
    samples = cv2.imread(str(path), cv2.IMREAD_UNCHANGED)
    if samples is None:
        raise OSError(f"{path}: cannot read")
    if samples.ndim == 2:
        samples = np.repeat(samples[..., None], 3, axis=2)
    return np.ascontiguousarray(samples[..., 2::-1])


def to_linear(samples):
    top = 255.0 if samples.dtype == np.uint8 else 65535.0
    return colour.srgb_decode(samples / top)
