"""Colour science of the quality benchmark, stated once and used everywhere.

Every formula the benchmark relies on lives here, in plain NumPy, so that the
page can state it and the tests can check it:

- sRGB transfer (IEC 61966-2-1): encoded V from linear L is 12.92 L for
  L <= 0.0031308, else 1.055 L^(1/2.4) - 0.055; decoding is its inverse, with
  the break at V = 0.04045.
- Linear sRGB to CIE XYZ (D65): the matrix of IEC 61966-2-1, its white the
  matrix's row sums, (0.9505, 1.0000, 1.0890).
- Chromatic adaptation D50 -> D65: the linear Bradford transform (the cone
  response matrix of Lam and Rigg as ICC profiles use it, no nonlinearity).
- CIELAB (CIE 15): f(t) = t^(1/3) above (6/29)^3, else t / (3 (6/29)^2) + 4/29.
- CIEDE2000: as published by the CIE (CIE 142-2001), with the
  implementation notes of Sharma, Wu and Dalal (2005), kL = kC = kH = 1.
- Illuminant white points: the spectral power distribution summed with the
  CIE 1931 2-degree colour-matching functions, at their common wavelengths
  (5 nm steps), Y normalised to 1.
"""

import numpy as np

# IEC 61966-2-1: linear sRGB (D65) to XYZ.
SRGB_TO_XYZ = np.array(
    [
        [0.4124, 0.3576, 0.1805],
        [0.2126, 0.7152, 0.0722],
        [0.0193, 0.1192, 0.9505],
    ]
)
XYZ_TO_SRGB = np.linalg.inv(SRGB_TO_XYZ)
D65_WHITE = SRGB_TO_XYZ.sum(axis=1)
# ICC's D50 (the profile connection space's white).
D50_WHITE = np.array([0.9642, 1.0000, 0.8249])

# Bradford cone responses.
BRADFORD = np.array(
    [
        [0.8951, 0.2664, -0.1614],
        [-0.7502, 1.7135, 0.0367],
        [0.0389, -0.0685, 1.0296],
    ]
)


def srgb_decode(encoded):
    """Encoded sRGB (0..1) to linear light."""
    v = np.asarray(encoded, dtype=np.float64)
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def srgb_encode(linear):
    """Linear light (0..1) to encoded sRGB; values outside 0..1 are clipped first."""
    x = np.clip(np.asarray(linear, dtype=np.float64), 0.0, 1.0)
    return np.where(x <= 0.0031308, 12.92 * x, 1.055 * x ** (1 / 2.4) - 0.055)


def bradford(source_white, target_white):
    """The 3x3 XYZ matrix that adapts colours seen under one white to another."""
    src = BRADFORD @ np.asarray(source_white, dtype=np.float64)
    dst = BRADFORD @ np.asarray(target_white, dtype=np.float64)
    return np.linalg.inv(BRADFORD) @ np.diag(dst / src) @ BRADFORD


def _lab_f(t):
    delta = 6 / 29
    return np.where(t > delta**3, np.cbrt(t), t / (3 * delta**2) + 4 / 29)


def _lab_f_inverse(f):
    delta = 6 / 29
    return np.where(f > delta, f**3, 3 * delta**2 * (f - 4 / 29))


def xyz_to_lab(xyz, white):
    """CIE XYZ to CIELAB relative to the given white (same scale, Y of white 1)."""
    t = np.asarray(xyz, dtype=np.float64) / np.asarray(white, dtype=np.float64)
    fx, fy, fz = _lab_f(t[..., 0]), _lab_f(t[..., 1]), _lab_f(t[..., 2])
    return np.stack([116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)], axis=-1)


def lab_to_xyz(lab, white):
    lab = np.asarray(lab, dtype=np.float64)
    fy = (lab[..., 0] + 16) / 116
    fx = fy + lab[..., 1] / 500
    fz = fy - lab[..., 2] / 200
    t = np.stack([_lab_f_inverse(fx), _lab_f_inverse(fy), _lab_f_inverse(fz)], axis=-1)
    return t * np.asarray(white, dtype=np.float64)


def linear_to_lab(linear):
    """Linear sRGB to CIELAB under D65, the white of sRGB."""
    return xyz_to_lab(np.asarray(linear) @ SRGB_TO_XYZ.T, D65_WHITE)


def d50_lab_to_linear(lab):
    """Lab measured under D50 (as chart references are) to linear sRGB, adapted
    to D65 by Bradford; out-of-gamut values are left for the caller to clip."""
    xyz_d65 = lab_to_xyz(lab, D50_WHITE) @ bradford(D50_WHITE, D65_WHITE).T
    return xyz_d65 @ XYZ_TO_SRGB.T


HALF_TURN = np.pi + 1e-12


def delta_e_2000(lab1, lab2):
    """CIEDE2000 colour difference, kL = kC = kH = 1 (Sharma, Wu and Dalal 2005)."""
    lab1 = np.asarray(lab1, dtype=np.float64)
    lab2 = np.asarray(lab2, dtype=np.float64)
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]

    c_mean = (np.hypot(a1, b1) + np.hypot(a2, b2)) / 2
    g = 0.5 * (1 - np.sqrt(c_mean**7 / (c_mean**7 + 25.0**7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    # Hue angles in radians, 0 to 2 pi, 0 where the chroma is 0. Two hues
    # exactly half a turn apart (Sharma's pairs 10 and 14) take the "at most
    # half a turn" branches, as in exact arithmetic; HALF_TURN allows for the
    # rounding of the two arc tangents, which can land either side of pi.
    h1p, h2p = np.arctan2(b1, a1p), np.arctan2(b2, a2p)
    h1p = np.where(c1p == 0, 0.0, h1p + 2 * np.pi * (h1p < 0))
    h2p = np.where(c2p == 0, 0.0, h2p + 2 * np.pi * (h2p < 0))

    d_l = L2 - L1
    d_c = c2p - c1p
    dh = h2p - h1p
    dh = np.where(dh > HALF_TURN, dh - 2 * np.pi, np.where(dh < -HALF_TURN, dh + 2 * np.pi, dh))
    dh = np.where(c1p * c2p == 0, 0.0, dh)
    d_h = 2 * np.sqrt(c1p * c2p) * np.sin(dh / 2)

    l_mean = (L1 + L2) / 2
    cp_mean = (c1p + c2p) / 2
    h_sum = h1p + h2p
    h_mean = np.where(
        c1p * c2p == 0,
        h_sum,
        np.where(
            np.abs(h1p - h2p) <= HALF_TURN,
            h_sum / 2,
            np.where(h_sum < 2 * np.pi, (h_sum + 2 * np.pi) / 2, (h_sum - 2 * np.pi) / 2),
        ),
    )
    h_mean = np.degrees(h_mean)
    t = (
        1
        - 0.17 * np.cos(np.radians(h_mean - 30))
        + 0.24 * np.cos(np.radians(2 * h_mean))
        + 0.32 * np.cos(np.radians(3 * h_mean + 6))
        - 0.20 * np.cos(np.radians(4 * h_mean - 63))
    )
    d_theta = 30 * np.exp(-(((h_mean - 275) / 25) ** 2))
    r_c = 2 * np.sqrt(cp_mean**7 / (cp_mean**7 + 25.0**7))
    s_l = 1 + 0.015 * (l_mean - 50) ** 2 / np.sqrt(20 + (l_mean - 50) ** 2)
    s_c = 1 + 0.045 * cp_mean
    s_h = 1 + 0.015 * cp_mean * t
    r_t = -np.sin(np.radians(2 * d_theta)) * r_c
    tl, tc, th = d_l / s_l, d_c / s_c, d_h / s_h
    return np.sqrt(tl**2 + tc**2 + th**2 + r_t * tc * th)


# --- Spectra ------------------------------------------------------------------


def read_spectrum(path):
    """A CGATS spectral file (Argyll's .sp, colord's .sp and .cmf): a dict from
    wavelength in nm to one value per data row (an illuminant has one row, a
    set of colour-matching functions three)."""
    start = end = None
    rows, in_data = [], False
    with open(path, encoding="ascii", errors="replace") as text:
        for line in text:
            words = line.split()
            if not words:
                continue
            key = words[0]
            if key == "SPECTRAL_START_NM":
                start = float(words[1].strip('"'))
            elif key == "SPECTRAL_END_NM":
                end = float(words[1].strip('"'))
            elif key == "BEGIN_DATA":
                in_data = True
            elif key == "END_DATA":
                in_data = False
            elif in_data:
                rows.append([float(w) for w in words])
    if start is None or end is None or not rows:
        raise ValueError(f"{path}: not a spectral file")
    values = np.array(rows)
    wavelengths = np.linspace(start, end, values.shape[1])
    return {round(w, 3): values[:, i] for i, w in enumerate(wavelengths)}


def white_point(spd, cmf):
    """XYZ of an illuminant with Y = 1: sum of SPD x CMF over their common
    wavelengths (both are on 5 nm steps)."""
    common = sorted(set(spd) & set(cmf))
    if len(common) < 60:
        raise ValueError("spectrum and colour-matching functions barely overlap")
    s = np.array([spd[w][0] for w in common])
    xyz = np.array([cmf[w] for w in common]).T @ s
    return xyz / xyz[1]


def angle_degrees(vectors, reference=(1.0, 1.0, 1.0)):
    """Angle in degrees between each RGB vector and the reference (the grey axis
    by default); 0 for a zero vector, which is as grey as black is. From the
    cross and dot products, which stay exact near 0 where an arc cosine
    does not."""
    v, r = np.broadcast_arrays(np.asarray(vectors, dtype=np.float64), np.asarray(reference, dtype=np.float64))
    cross = np.linalg.norm(np.cross(v, r), axis=-1)
    return np.degrees(np.arctan2(cross, (v * r).sum(axis=-1)))
