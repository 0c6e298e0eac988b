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
      matter. Prints nothing when the window is not painted yet.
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


def pixel(data, width, x, y):
    offset = (y * width + x) * 4
    return data[offset:offset + 3]


def brightness(rgb):
    return sum(rgb) / 3


def find_buttons(disp, window):
    root = disp.screen().root
    geometry = window.get_geometry()
    origin = window.translate_coords(root, 0, 0)
    left, top = -origin.x, -origin.y
    width, height = geometry.width, geometry.height
    image = root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    background = brightness(pixel(data, width, 2, 2))

    line_rows = []
    for y in range(height):
        first = pixel(data, width, PROBE_LEFT, y)
        if background - brightness(first) < 40:
            continue
        if all(pixel(data, width, x, y) == first for x in range(PROBE_LEFT, PROBE_RIGHT)):
            line_rows.append(y)

    buttons = []
    index = 0
    while index + 1 < len(line_rows):
        upper, lower = line_rows[index], line_rows[index + 1]
        if MIN_BUTTON_HEIGHT <= lower - upper <= MAX_BUTTON_HEIGHT:
            buttons.append((left + CLICK_X, top + (upper + lower) // 2))
            index += 2
        else:
            index += 1
    return buttons


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("close", "buttons"):
        sys.stderr.write(__doc__)
        return 2
    disp = display.Display()
    window = disp.create_resource_object("window", int(sys.argv[2], 0))
    if sys.argv[1] == "close":
        close_window(disp, window)
    else:
        for x, y in find_buttons(disp, window):
            print(x, y)
    return 0


if __name__ == "__main__":
    sys.exit(main())
