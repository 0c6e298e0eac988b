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

  x11_window.py log-shows-text WINDOW_ID
      Exits 0 when the window's log pane (the framed area taller than any button) holds
      any dark pixel, that is some text, and 1 when it is blank.
"""
import sys

from Xlib import X, display, protocol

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

    def log_shows_text(self):
        for upper, lower, kind in self.framed_bands():
            if kind != "pane":
                continue
            for y in range(upper + 2, lower - 1):
                for x in range(PROBE_LEFT, self.width - PROBE_LEFT):
                    if brightness(self.pixel(x, y)) < 128:
                        return True
        return False


def main():
    commands = ("close", "buttons", "log-shows-text")
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.stderr.write(__doc__)
        return 2
    disp = display.Display()
    window = disp.create_resource_object("window", int(sys.argv[2], 0))
    if sys.argv[1] == "close":
        close_window(disp, window)
    elif sys.argv[1] == "buttons":
        for x, y in WindowImage(disp, window).buttons():
            print(x, y)
    else:
        return 0 if WindowImage(disp, window).log_shows_text() else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
