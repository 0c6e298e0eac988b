#!/usr/bin/python3
"""Small X11 helpers for the end-to-end tests, where xdotool falls short.

  x11_window.py close WINDOW_ID
      Asks the window to close the way a window manager does when a person clicks its
      close box: a WM_DELETE_WINDOW client message. (xdotool's windowclose destroys the
      window and windowkill kills the client, and neither is what a person does.)

  x11_window.py buttons WINDOW_ID
      Prints one line "X Y" per push button found in the window, top to bottom: a point
      well inside the button, in screen coordinates. Buttons are found by their frames
      (a uniform horizontal line above and below a band 12 to 60 pixels high across the
      left part of the window), so a few pixels of difference in fonts or style do not
      matter. A progress bar has such a frame too, but its inside is white (the empty
      groove) or coloured (the filled part) where a button's is grey: it is left out, and
      the rows of a filled part, each a uniform line of its own, pair into no band.
      Prints nothing when the window is not painted yet.

  x11_window.py button WINDOW_ID CAPTION
      Prints "X Y" of the push button whose caption reads CAPTION, found among the buttons
      above by comparing the ink of each caption with CAPTION drawn in the CJK font the
      window uses (WenQuanYi Micro Hei); prints nothing when no button's caption matches
      clearly better than every other's. For windows whose widgets no accessibility
      interface reaches (a Qt window under Wine): the button is found by its caption, not
      by its place, so a widget added to the window changes nothing.

  x11_window.py log-shows-text WINDOW_ID
      Exits 0 when the window's log pane (the framed area taller than any button) holds
      any dark pixel, that is some text, and 1 when it is blank.
"""
import sys

from Xlib import X, display, protocol

CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
# A caption is the button's when its ink correlates this well with the drawn caption, and
# clearly better than any other button's does.
CAPTION_MATCH = 0.45
CAPTION_MARGIN = 0.1
# The frame and a focus rectangle lie within this many pixels of the button's edge.
CAPTION_INSET = 4

# Left margin of the window's layout is 11 pixels; every button starts there and is far
# wider than this probe strip, while no text makes a uniform line this long.
PROBE_LEFT = 20
PROBE_RIGHT = 100
CLICK_X = 60
MIN_BUTTON_HEIGHT = 12
MAX_BUTTON_HEIGHT = 60


def close_window(disp, window):
    wm_protocols = disp.intern_atom("WM_PROTOCOLS")
    wm_delete = disp.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(
        window=window, client_type=wm_protocols, data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    disp.sync()


def brightness(rgb):
    return sum(rgb) / 3


def is_grey(rgb):
    """rgb is any three channels of one pixel, in whatever order the image holds them."""
    return max(rgb) - min(rgb) < 40


def is_bar_inside(rgb):
    """The inside of a progress bar: the white empty groove or the coloured filled part."""
    return brightness(rgb) >= 252 or not is_grey(rgb)


class WindowImage:
    """The pixels of a window as they are on screen."""

    def __init__(self, disp, window):
        root = disp.screen().root
        geometry = window.get_geometry()
        origin = window.translate_coords(root, 0, 0)
        self.left, self.top = -origin.x, -origin.y
        self.width, self.height = geometry.width, geometry.height
        self.data = root.get_image(
            self.left, self.top, self.width, self.height, X.ZPixmap, 0xFFFFFFFF).data

    def pixel(self, x, y):
        offset = (y * self.width + x) * 4
        return self.data[offset:offset + 3]

    def frame_lines(self):
        """Rows that hold a uniform line, darker than the window's background, across the probe strip."""
        background = brightness(self.pixel(2, 2))
        rows = []
        for y in range(self.height):
            first = self.pixel(PROBE_LEFT, y)
            if background - brightness(first) < 40:
                continue
            if all(self.pixel(x, y) == first for x in range(PROBE_LEFT, PROBE_RIGHT)):
                rows.append(y)
        return rows

    def framed_bands(self):
        """(upper, lower, kind) for neighbouring frame lines, top to bottom; kind is
        "button", "bar" (a progress bar) or "pane" (taller than any button)."""
        lines = self.frame_lines()
        bands = []
        index = 0
        while index + 1 < len(lines):
            upper, lower = lines[index], lines[index + 1]
            if MIN_BUTTON_HEIGHT <= lower - upper <= MAX_BUTTON_HEIGHT:
                inside = self.pixel(CLICK_X, (upper + lower) // 2)
                bands.append((upper, lower, "bar" if is_bar_inside(inside) else "button"))
                index += 2
            elif lower - upper > MAX_BUTTON_HEIGHT:
                bands.append((upper, lower, "pane"))
                index += 2
            else:
                index += 1
        return bands

    def buttons(self):
        return [(self.left + CLICK_X, self.top + (upper + lower) // 2)
                for upper, lower, kind in self.framed_bands() if kind == "button"]

    def frame_span(self, y):
        """The first and last column of the frame line in row y through the probe strip."""
        colour = self.pixel(PROBE_LEFT, y)
        left = right = PROBE_LEFT
        while left > 0 and self.pixel(left - 1, y) == colour:
            left -= 1
        while right + 1 < self.width and self.pixel(right + 1, y) == colour:
            right += 1
        return left, right

    def caption_ink(self, upper, lower):
        """The dark pixels inside the button between the two frame lines, cropped, as an image."""
        from PIL import Image
        left, right = self.frame_span(upper)
        left, right = left + CAPTION_INSET, right - CAPTION_INSET
        top, bottom = upper + CAPTION_INSET, lower - CAPTION_INSET
        if right <= left or bottom <= top:
            return None
        ink = Image.new("L", (right - left, bottom - top), 0)
        for y in range(top, bottom):
            for x in range(left, right):
                if brightness(self.pixel(x, y)) < 140:
                    ink.putpixel((x - left, y - top), 255)
        box = ink.getbbox()
        return ink.crop(box) if box else None

    def button_with_caption(self, caption):
        scored = []
        for upper, lower, is_button in self.framed_bands():
            if not is_button:
                continue
            ink = self.caption_ink(upper, lower)
            score = caption_likeness(ink, caption) if ink else 0.0
            scored.append((score, (self.left + CLICK_X, self.top + (upper + lower) // 2)))
        scored.sort(reverse=True)
        if not scored or scored[0][0] < CAPTION_MATCH:
            return None
        if len(scored) > 1 and scored[0][0] - scored[1][0] < CAPTION_MARGIN:
            return None
        return scored[0][1]

    def log_shows_text(self):
        for upper, lower, kind in self.framed_bands():
            if kind != "pane":
                continue
            for y in range(upper + 2, lower - 1):
                for x in range(PROBE_LEFT, self.width - PROBE_LEFT):
                    if brightness(self.pixel(x, y)) < 128:
                        return True
        return False


def drawn_caption(caption, size):
    from PIL import Image, ImageDraw, ImageFont
    font = ImageFont.truetype(CJK_FONT, size)
    image = Image.new("L", (font.getbbox(caption)[2] + 4, size * 2), 0)
    ImageDraw.Draw(image).text((2, 2), caption, font=font, fill=255)
    image = image.point(lambda value: 255 if value > 115 else 0)
    box = image.getbbox()
    return image.crop(box) if box else None


def correlation(first, second):
    a, b = list(first.getdata()), list(second.getdata())
    mean_a, mean_b = sum(a) / len(a), sum(b) / len(b)
    spread_a = sum((x - mean_a) ** 2 for x in a) ** 0.5
    spread_b = sum((y - mean_b) ** 2 for y in b) ** 0.5
    if not spread_a or not spread_b:
        return 0.0
    return sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b)) / (spread_a * spread_b)


def caption_likeness(ink, caption):
    """How well the ink of a caption matches CAPTION drawn at the size of about its height."""
    from PIL import ImageFilter
    best = 0.0
    for size in range(8, 24):
        drawn = drawn_caption(caption, size)
        if drawn is None or abs(drawn.height - ink.height) > 2:
            continue
        # Glyphs drawn by another renderer differ by a pixel here and there: both blurred.
        blurred_ink = ink.resize(drawn.size).filter(ImageFilter.GaussianBlur(1))
        best = max(best, correlation(blurred_ink, drawn.filter(ImageFilter.GaussianBlur(1))))
    return best


def main():
    commands = ("close", "buttons", "button", "log-shows-text")
    if len(sys.argv) != (4 if sys.argv[1:2] == ["button"] else 3) or sys.argv[1] not in commands:
        sys.stderr.write(__doc__)
        return 2
    disp = display.Display()
    window = disp.create_resource_object("window", int(sys.argv[2], 0))
    if sys.argv[1] == "close":
        close_window(disp, window)
    elif sys.argv[1] == "button":
        found = WindowImage(disp, window).button_with_caption(sys.argv[3])
        if found:
            print(*found)
    elif sys.argv[1] == "buttons":
        for x, y in WindowImage(disp, window).buttons():
            print(x, y)
    else:
        return 0 if WindowImage(disp, window).log_shows_text() else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
