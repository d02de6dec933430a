# A GTK 3 program of the end-to-end tests, offering a text as every GTK program does (GTK's
# own text targets, its line ends made CRLF in the MIME ones). The text comes hex-encoded.
#   gtk_text.py copy HEX   owns the clipboard with the text until it is ended
#   gtk_text.py drag HEX   a window at (200, 200), 300 x 300, that starts a drag of the text
#                          when pressed, and says "drag ended" when the drag is over
# It prints "ready" once it offers the text or shows its window.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

mode, text = sys.argv[1], bytes.fromhex(sys.argv[2]).decode("utf-8")

if mode == "copy":
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_text(text, -1)
    print("ready", flush=True)
else:
    window = Gtk.Window(title="gtk-helper")
    window.set_decorated(False)
    window.set_default_size(300, 300)
    window.move(200, 200)
    area = Gtk.EventBox()
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_text_targets()
    area.connect("drag-data-get", lambda widget, context, data, info, time: data.set_text(text, -1))
    area.connect("drag-end", lambda *args: print("drag ended", flush=True))
    window.connect("map-event", lambda *args: print("ready", flush=True))
    window.show_all()

Gtk.main()
