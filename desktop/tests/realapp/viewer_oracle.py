"""What a document viewer shows, as its own accessibility tree tells it, read apart from the
program under test: libatspi through ctypes, the way DevTools tells the reading road what a
browser shows. A viewer lays a document out as one element per page: evince's document view
(role "page"), pdf.js in firefox-esr and Chromium's PDF viewer (landmarks named "Page 27"); the
pages on screen carry the SHOWING state. Everything else in the viewer's window is its furniture
(toolbar, sidebar, outline, thumbnails), whose texts this oracle also collects."""

import ctypes
import re

_atspi = ctypes.CDLL("libatspi.so.0")
_glib = ctypes.CDLL("libglib-2.0.so.0")
_gobject = ctypes.CDLL("libgobject-2.0.so.0")
_P = ctypes.c_void_p


def _fn(name, restype, *argtypes):
    f = getattr(_atspi, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_init = _fn("atspi_init", ctypes.c_int)
_desktop = _fn("atspi_get_desktop", _P, ctypes.c_int)
_child_count = _fn("atspi_accessible_get_child_count", ctypes.c_int, _P, _P)
_child_at = _fn("atspi_accessible_get_child_at_index", _P, _P, ctypes.c_int, _P)
_role_name = _fn("atspi_accessible_get_role_name", _P, _P, _P)
_name = _fn("atspi_accessible_get_name", _P, _P, _P)
_pid = _fn("atspi_accessible_get_process_id", ctypes.c_uint, _P, _P)
_state_set = _fn("atspi_accessible_get_state_set", _P, _P)
_contains = _fn("atspi_state_set_contains", ctypes.c_int, _P, ctypes.c_int)
_text_iface = _fn("atspi_accessible_get_text_iface", _P, _P)
_char_count = _fn("atspi_text_get_character_count", ctypes.c_int, _P, _P)
_get_text = _fn("atspi_text_get_text", _P, _P, ctypes.c_int, ctypes.c_int, _P)
_parent = _fn("atspi_accessible_get_parent", _P, _P, _P)
_component_iface = _fn("atspi_accessible_get_component_iface", _P, _P)


class _Rect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


_extents = _fn("atspi_component_get_extents", ctypes.POINTER(_Rect), _P, ctypes.c_int, _P)
_range_extents = _fn("atspi_text_get_range_extents", ctypes.POINTER(_Rect), _P, ctypes.c_int, ctypes.c_int, ctypes.c_int, _P)
_SCREEN = 0  # ATSPI_COORD_TYPE_SCREEN
_glib.g_free.argtypes = [_P]
_gobject.g_object_unref.argtypes = [_P]
_gobject.g_object_ref.argtypes = [_P]
_gobject.g_object_ref.restype = _P

_SHOWING = 25  # ATSPI_STATE_SHOWING
# "Page 27", and pdf.js's pages by their printed labels ("Page xii", a title page's "Page T-1").
_PAGE_NAME = re.compile(r"^\S+ (\S{0,11}[0-9]\S{0,11}|[ivxlcdm]+)$", re.IGNORECASE)
_initialised = False


def _string(ptr):
    if not ptr:
        return ""
    value = ctypes.cast(ptr, ctypes.c_char_p).value.decode("utf-8", "replace")
    _glib.g_free(ptr)
    return value


def _children(node, limit=100000):
    n = _child_count(node, None)
    for i in range(max(0, min(n, limit))):
        c = _child_at(node, i, None)
        if c:
            yield c


def _role(node):
    return _string(_role_name(node, None))


def _label(node):
    return _string(_name(node, None))


def _showing(node):
    states = _state_set(node)
    if not states:
        return False
    shown = bool(_contains(states, _SHOWING))
    _gobject.g_object_unref(states)
    return shown


def _text(node, limit=4000):
    t = _text_iface(node)
    if not t:
        return ""
    n = _char_count(t, None)
    out = _string(_get_text(t, 0, min(max(n, 0), limit), None)) if n > 0 else ""
    _gobject.g_object_unref(t)
    return out.replace("\ufffc", " ")


def _taken(rect):
    if not rect:
        return None
    top, height = rect.contents.y, rect.contents.height
    _glib.g_free(rect)
    return (top, height) if height > 0 else None


def _box(node):
    """(top, height) of a node on the screen, or None where it has no size."""
    c = _component_iface(node)
    if not c:
        return None
    box = _taken(_extents(c, _SCREEN, None))
    _gobject.g_object_unref(c)
    return box


def _text_box(node):
    """(top, height) on the screen of all the text of a node, or None."""
    t = _text_iface(node)
    if not t:
        return None
    n = _char_count(t, None)
    box = _taken(_range_extents(t, 0, n, _SCREEN, None)) if n > 0 else None
    _gobject.g_object_unref(t)
    return box


def is_page(node):
    role = _role(node)
    return role == "page" or (role == "landmark" and bool(_PAGE_NAME.match(_label(node).strip())))


class Viewer:
    """The tree of one viewer process."""

    def __init__(self, pid):
        global _initialised
        if not _initialised:
            _init()
            _initialised = True
        self.pid = pid
        self.app = None
        self.container = None
        self.pages = []
        self.count = 0

    def _application(self):
        if self.app is None:
            for a in _children(_desktop(0)):
                if _pid(a, None) == self.pid:
                    self.app = a
                    break
        return self.app

    def _find_container(self, limit=20000):
        app = self._application()
        if app is None:
            return None
        queue, seen = [app], 0
        while queue and seen < limit:
            node = queue.pop(0)
            seen += 1
            kids = list(_children(node, 4000))
            if any(is_page(k) for k in kids[:3]):
                self.container = node
                return node
            queue.extend(kids)
        return None

    def shown_pages(self):
        """The numbers of the pages the viewer shows now, counted as pdftotext counts them (a page's
        place among the pages: pdf.js names pages by their printed labels, "Page 13" for the 16th);
        empty while it shows none (yet)."""
        count = _child_count(self.container, None) if self.container is not None else -1
        if count <= 0:
            self.container = None
            self._find_container()
        if self.container is None:
            return set()
        if count != self.count:
            self.pages = [c for c in _children(self.container) if is_page(c)]
            self.count = count
        return {number for number, page in enumerate(self.pages, 1) if _showing(page)}

    def _viewport(self):
        """(top, height) of the part of the screen the pages are seen through: the container of
        the pages or the nearest element around it no taller than the viewer's window (pdf.js
        lays every page out in one element as tall as the document, scrolled inside another)."""
        app = self._application()
        window = None
        if app is not None:
            for frame in _children(app, 50):
                window = _box(frame)
                if window:
                    break
        node, hops = self.container, 0
        while node and hops < 12:
            box = _box(node)
            if box and (window is None or box[1] <= window[1]):
                if window:
                    top = max(box[0], window[0])
                    return top, min(box[0] + box[1], window[0] + window[1]) - top
                return box
            node, hops = _parent(node, None), hops + 1
        return window

    def shown_spans(self, text_spans=None):
        """For each page the viewer shows now, the share of its height on screen, from its top:
        {page: (first, last)} with 0 <= first < last <= 1; the whole page (0, 1) where the
        viewer gives no places. A page is placed by its own box where that box holds the page's
        text; evince gives its pages' boxes without the scrolling (its text's places are right),
        so there the page is placed by its text, whose shares of the page's height text_spans
        gives ({page: (top, bottom)}, from the PDF itself)."""
        shown = self.shown_pages()
        view = self._viewport() if shown else None
        spans = {}
        for number in shown:
            page = self.pages[number - 1]
            box = _box(page) if view else None
            text = _text_box(page) if box else None
            if box and text and not (box[0] - 2 <= text[0] and text[0] + text[1] <= box[0] + box[1] + 2):
                top, bottom = (text_spans or {}).get(number, (None, None))
                if top is None or bottom <= top:
                    box = None
                else:
                    height = text[1] / (bottom - top)
                    box = (text[0] - top * height, height)
            if not box:
                spans[number] = (0.0, 1.0)
                continue
            first = max(0.0, (view[0] - box[0]) / box[1])
            last = min(1.0, (view[0] + view[1] - box[0]) / box[1])
            if last > first:
                spans[number] = (first, last)
        return spans

    def furniture_texts(self, limit=30000):
        """The texts of the viewer's window outside its pages: names and texts of every element
        that is not a page or inside one."""
        app = self._application()
        out = set()
        if app is None:
            return out
        queue, seen = [app], 0
        while queue and seen < limit:
            node = queue.pop(0)
            seen += 1
            if is_page(node):
                continue
            for t in (_label(node), _text(node, 400)):
                t = " ".join(t.split())
                if t:
                    out.add(t)
            queue.extend(_children(node, 4000))
        return out
