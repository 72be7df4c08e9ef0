"""Image arrays as the extension takes them, or an error that says why not."""

import numpy as np

_DTYPES = (np.dtype(np.uint8), np.dtype(np.uint16))


def checked_image(image, what="image"):
    """``image`` as an H x W x 3 or 4 array of native uint8 or uint16.

    Any strides are fine and the array is not copied; only 16-bit samples in
    the other byte order are, to native order.
    """
    if not isinstance(image, np.ndarray):
        image = np.asarray(image)
    dtype = image.dtype
    if dtype == np.dtype(np.uint16).newbyteorder("S"):
        image = image.astype(np.uint16)
    elif dtype not in _DTYPES:
        raise TypeError(f"{what} must hold uint8 or uint16 samples, not {dtype}")
    if image.ndim != 3 or image.shape[2] not in (3, 4):
        raise ValueError(f"{what} must be an array of height x width x 3 (RGB) or 4 (RGBA) "
                         f"samples, not shape {image.shape}")
    if image.shape[0] == 0 or image.shape[1] == 0:
        raise ValueError(f"{what} is empty (shape {image.shape})")
    return image
