// The note editor: an editable area whose content is kept as Markdown, with a floating formatting
// toolbar over a selection, a link form, Markdown typing shortcuts and Markdown paste. It relies
// on the document's editing commands; where they are missing, formatting, the shortcuts and the
// special paste do nothing and the area stays a plain editable text.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from "react";
import {
  Bold,
  Check,
  Code,
  Heading1,
  Heading2,
  Italic,
  Link2,
  List,
  ListOrdered,
  Quote,
  RemoveFormatting,
  Strikethrough,
  Underline,
  X,
} from "lucide-react";
import { allowedLinkTarget, editorHtmlToMarkdown, looksLikeMarkdown, markdownToEditorHtml } from "./noteMarkdown";
import { blockShortcut, inlineShortcut } from "./editorShortcuts";
import { openInBrowser, opensInBrowser } from "../../../lib/links";
import { onMac } from "../../../lib/shortcuts";

/** The link under a pointer event in the editable area, if any. */
function linkAt(target: EventTarget | null): HTMLAnchorElement | null {
  return target instanceof Element ? target.closest("a[href]") : null;
}

/**
 * A link in the text being edited is text to edit: a plain click puts the caret in it. With Ctrl
 * (⌘ on a Mac) held, the click opens it in the browser, as its tooltip says.
 */
function onLinkPointer(e: { target: EventTarget | null; ctrlKey: boolean; metaKey: boolean; preventDefault(): void; type: string }): void {
  const a = linkAt(e.target);
  if (!a) return;
  const href = a.getAttribute("href") ?? "";
  if (e.type === "mouseover") {
    if (!a.title && opensInBrowser(href)) a.title = `${href} — ${onMac() ? "⌘" : "Ctrl"}+click to open`;
    return;
  }
  if (e.ctrlKey || e.metaKey) {
    e.preventDefault();
    openInBrowser(href);
  }
}

export interface RichTextEditorProps {
  value: string;
  /** The content is reloaded from `value` only when this key changes. */
  seedKey: string;
  onChange: (markdown: string) => void;
  placeholder?: string;
  ariaLabel?: string;
  className?: string;
}

const ZWSP = "\u200b";
const BLOCK_OF_CARET = new Set(["P", "DIV", "H1", "H2", "H3", "H4", "H5", "H6", "LI", "BLOCKQUOTE", "PRE", "TD", "TH"]);

type ToolId =
  | "bold"
  | "italic"
  | "underline"
  | "strike"
  | "code"
  | "h1"
  | "h2"
  | "bullets"
  | "numbers"
  | "quote"
  | "link"
  | "clear";

const TOOLS: Array<{ id: ToolId; name: string; icon: ReactNode } | "separator"> = [
  { id: "bold", name: "Bold", icon: <Bold size={15} /> },
  { id: "italic", name: "Italic", icon: <Italic size={15} /> },
  { id: "underline", name: "Underline", icon: <Underline size={15} /> },
  { id: "strike", name: "Strikethrough", icon: <Strikethrough size={15} /> },
  { id: "code", name: "Inline code", icon: <Code size={15} /> },
  "separator",
  { id: "h1", name: "Heading", icon: <Heading1 size={15} /> },
  { id: "h2", name: "Subheading", icon: <Heading2 size={15} /> },
  { id: "bullets", name: "Bullet list", icon: <List size={15} /> },
  { id: "numbers", name: "Numbered list", icon: <ListOrdered size={15} /> },
  { id: "quote", name: "Quote", icon: <Quote size={15} /> },
  "separator",
  { id: "link", name: "Link", icon: <Link2 size={15} /> },
  { id: "clear", name: "Clear formatting", icon: <RemoveFormatting size={15} /> },
];

function canEdit(): boolean {
  return typeof document !== "undefined" && typeof document.execCommand === "function";
}

function exec(command: string, value?: string): void {
  if (!canEdit()) return;
  try {
    document.execCommand(command, false, value);
  } catch {
    // An editing command the web view does not know does nothing.
  }
}

function commandState(command: string): boolean {
  try {
    return typeof document.queryCommandState === "function" && document.queryCommandState(command);
  } catch {
    return false;
  }
}

function ancestor(node: Node | null, names: readonly string[], within: HTMLElement): HTMLElement | null {
  for (let n: Node | null = node; n && n !== within; n = n.parentNode) {
    if (n.nodeType === 1 && names.includes(n.nodeName)) return n as HTMLElement;
  }
  return null;
}

function selectionIn(area: HTMLElement): Range | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const range = sel.getRangeAt(0);
  return area.contains(range.commonAncestorContainer) ? range : null;
}

/** Puts a zero-width space after `element` and the caret after it, so typing continues outside. */
function caretAfter(element: Node): void {
  const spacer = document.createTextNode(ZWSP);
  element.parentNode?.insertBefore(spacer, element.nextSibling);
  const range = document.createRange();
  range.setStart(spacer, 1);
  range.collapse(true);
  const sel = window.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
}

function unwrap(element: Element): void {
  const parent = element.parentNode;
  if (!parent) return;
  while (element.firstChild) parent.insertBefore(element.firstChild, element);
  parent.removeChild(element);
}

const hidden = { visible: false, left: 0, top: 0 };

export function RichTextEditor({
  value,
  seedKey,
  onChange,
  placeholder = "Start writing…",
  ariaLabel = "Note body",
  className,
}: RichTextEditorProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const linkFieldRef = useRef<HTMLInputElement>(null);
  const savedRange = useRef<Range | null>(null);
  const latestValue = useRef(value);
  latestValue.current = value;
  const latestChange = useRef(onChange);
  latestChange.current = onChange;

  const [bar, setBar] = useState(hidden);
  const [pressed, setPressed] = useState<Partial<Record<ToolId, boolean>>>({});
  const [linkOpen, setLinkOpen] = useState(false);
  const [linkTarget, setLinkTarget] = useState("");
  const linkOpenRef = useRef(false);
  linkOpenRef.current = linkOpen;

  const markEmpty = useCallback(() => {
    const area = areaRef.current;
    if (!area) return;
    const empty = (area.textContent ?? "").replace(/\u200b/g, "").trim() === "" && !area.querySelector("hr,table,img");
    area.dataset.empty = empty ? "true" : "false";
  }, []);

  const emit = useCallback(() => {
    const area = areaRef.current;
    if (!area) return;
    markEmpty();
    latestChange.current(editorHtmlToMarkdown(area));
  }, [markEmpty]);

  const refreshPressed = useCallback(() => {
    const area = areaRef.current;
    if (!area) return;
    const range = selectionIn(area);
    const at = range?.startContainer ?? null;
    setPressed({
      bold: commandState("bold"),
      italic: commandState("italic"),
      underline: commandState("underline"),
      strike: commandState("strikeThrough"),
      code: !!ancestor(at, ["CODE"], area),
      bullets: !!ancestor(at, ["UL"], area),
      numbers: !!ancestor(at, ["OL"], area),
      quote: !!ancestor(at, ["BLOCKQUOTE"], area),
    });
  }, []);

  // Shows the toolbar over a non-empty selection inside the area, else hides it (unless the link
  // form is open).
  const place = useCallback(() => {
    const area = areaRef.current;
    const box = boxRef.current;
    const barEl = barRef.current;
    if (!area || !box || !barEl) return;
    const range = selectionIn(area);
    const rect = range && !range.collapsed ? range.getBoundingClientRect() : null;
    if (!rect || (rect.width === 0 && rect.height === 0)) {
      if (!linkOpenRef.current) setBar((b) => (b.visible ? hidden : b));
      return;
    }
    const boxRect = box.getBoundingClientRect();
    const w = barEl.offsetWidth;
    const h = barEl.offsetHeight;
    const low = w / 2 + 6;
    const high = Math.max(low, boxRect.width - w / 2 - 6);
    const centre = Math.min(high, Math.max(low, rect.left + rect.width / 2 - boxRect.left));
    const selTop = rect.top - boxRect.top;
    const top = selTop < h + 8 ? rect.bottom - boxRect.top + 8 : selTop - h - 8;
    setBar({ visible: true, left: centre - w / 2, top });
    refreshPressed();
  }, [refreshPressed]);

  useEffect(() => {
    exec("styleWithCSS", "false");
    exec("defaultParagraphSeparator", "p");
  }, []);

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    area.innerHTML = markdownToEditorHtml(latestValue.current);
    markEmpty();
    setBar(hidden);
    setLinkOpen(false);
  }, [seedKey, markEmpty]);

  useEffect(() => {
    const onSelection = () => place();
    document.addEventListener("selectionchange", onSelection);
    return () => document.removeEventListener("selectionchange", onSelection);
  }, [place]);

  useLayoutEffect(() => {
    if (linkOpen) linkFieldRef.current?.focus();
  }, [linkOpen]);

  const afterCommand = () => {
    emit();
    refreshPressed();
    place();
  };

  const toggleCode = () => {
    const area = areaRef.current;
    const range = area && selectionIn(area);
    if (!area || !range) return;
    const inside = ancestor(range.startContainer, ["CODE"], area);
    if (inside) {
      unwrap(inside);
      return;
    }
    if (range.collapsed) return;
    const content = range.extractContents();
    content.querySelectorAll("code").forEach(unwrap);
    const code = document.createElement("code");
    code.appendChild(content);
    range.insertNode(code);
    caretAfter(code);
  };

  const openLinkForm = () => {
    const area = areaRef.current;
    const range = area && selectionIn(area);
    savedRange.current = range ? range.cloneRange() : null;
    const link = area && range ? ancestor(range.startContainer, ["A"], area) : null;
    setLinkTarget(link?.getAttribute("href") ?? "");
    setLinkOpen(true);
  };

  const run = (id: ToolId) => {
    if (!canEdit()) return;
    if (id === "link") {
      openLinkForm();
      return;
    }
    areaRef.current?.focus();
    switch (id) {
      case "bold":
        exec("bold");
        break;
      case "italic":
        exec("italic");
        break;
      case "underline":
        exec("underline");
        break;
      case "strike":
        exec("strikeThrough");
        break;
      case "code":
        toggleCode();
        break;
      case "h1":
        exec("formatBlock", "h1");
        break;
      case "h2":
        exec("formatBlock", "h2");
        break;
      case "bullets":
        exec("insertUnorderedList");
        break;
      case "numbers":
        exec("insertOrderedList");
        break;
      case "quote":
        exec("formatBlock", "blockquote");
        break;
      case "clear":
        exec("removeFormat");
        exec("formatBlock", "p");
        break;
    }
    afterCommand();
  };

  const restoreSelection = () => {
    const range = savedRange.current;
    if (!range) return;
    areaRef.current?.focus();
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  };

  const closeLinkForm = (hideBar: boolean) => {
    setLinkOpen(false);
    linkOpenRef.current = false;
    if (hideBar) setBar(hidden);
  };

  const applyLink = () => {
    restoreSelection();
    const target = linkTarget.trim();
    if (target === "") exec("unlink");
    else exec("createLink", allowedLinkTarget(target) ? target : `https://${target}`);
    // The caret goes after the link, so that the toolbar does not come back over it.
    window.getSelection()?.collapseToEnd();
    emit();
    closeLinkForm(true);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!canEdit() || e.ctrlKey || e.metaKey || e.altKey) return;
    const area = areaRef.current;
    const sel = window.getSelection();
    if (!area || !sel || sel.rangeCount === 0 || !sel.isCollapsed) return;
    const range = sel.getRangeAt(0);
    const node = range.startContainer;
    if (node.nodeType !== 3 || !area.contains(node)) return;
    const text = node as Text;
    const offset = range.startOffset;

    if (e.key === " ") {
      const block = ancestor(node, [...BLOCK_OF_CARET], area) ?? area;
      if (block.nodeName === "PRE") return;
      const lead = document.createRange();
      lead.setStart(block, 0);
      lead.setEnd(text, offset);
      const shortcut = blockShortcut(lead.toString().replace(/\u200b/g, ""));
      if (!shortcut) return;
      e.preventDefault();
      sel.removeAllRanges();
      sel.addRange(lead);
      exec("delete");
      if (shortcut.kind === "heading") exec("formatBlock", `h${shortcut.level}`);
      else if (shortcut.kind === "bullets") exec("insertUnorderedList");
      else if (shortcut.kind === "numbers") exec("insertOrderedList");
      else exec("formatBlock", "blockquote");
      afterCommand();
      return;
    }

    const match = inlineShortcut(text.data.slice(0, offset), e.key);
    if (!match) return;
    e.preventDefault();
    const cut = document.createRange();
    cut.setStart(text, offset - match.length);
    cut.setEnd(text, offset);
    cut.deleteContents();
    const element = document.createElement(match.tag);
    element.textContent = match.text;
    cut.insertNode(element);
    caretAfter(element);
    afterCommand();
  };

  const onPaste = (e: ClipboardEvent<HTMLDivElement>) => {
    if (!canEdit()) return;
    const text = e.clipboardData?.getData("text/plain") ?? "";
    if (text === "") return;
    e.preventDefault();
    if (looksLikeMarkdown(text)) exec("insertHTML", markdownToEditorHtml(text));
    else exec("insertText", text);
    emit();
  };

  const onLinkKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      closeLinkForm(true);
      areaRef.current?.focus();
    }
  };

  return (
    <div ref={boxRef} className={["rte", className].filter(Boolean).join(" ")}>
      <div
        ref={barRef}
        role="toolbar"
        aria-label="Formatting"
        aria-hidden={!bar.visible}
        className={`rte-toolbar${bar.visible ? "" : " rte-toolbar--hidden"}`}
        style={{ left: bar.left, top: bar.top }}
        onMouseDown={(e) => {
          if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
        }}
      >
        {linkOpen ? (
          <form
            className="rte-link"
            onSubmit={(e) => {
              e.preventDefault();
              applyLink();
            }}
          >
            <input
              ref={linkFieldRef}
              type="text"
              value={linkTarget}
              placeholder="https://…"
              aria-label="Link URL"
              onChange={(e) => setLinkTarget(e.target.value)}
              onKeyDown={onLinkKey}
            />
            <button type="submit" className="rte-tool" title="Apply link" aria-label="Apply link">
              <Check size={15} />
            </button>
            <button type="button" className="rte-tool" title="Cancel" aria-label="Cancel link" onClick={() => closeLinkForm(false)}>
              <X size={15} />
            </button>
          </form>
        ) : (
          TOOLS.map((tool, i) =>
            tool === "separator" ? (
              <span key={`sep-${i}`} className="rte-sep" aria-hidden="true" />
            ) : (
              <button
                key={tool.id}
                type="button"
                className="rte-tool"
                title={tool.name}
                aria-label={tool.name}
                aria-pressed={["link", "clear", "h1", "h2"].includes(tool.id) ? undefined : !!pressed[tool.id]}
                tabIndex={bar.visible ? 0 : -1}
                onClick={() => run(tool.id)}
              >
                {tool.icon}
              </button>
            ),
          )
        )}
      </div>
      <div
        ref={areaRef}
        className="rte-area"
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        aria-label={ariaLabel}
        data-placeholder={placeholder}
        onInput={emit}
        onBlur={emit}
        onKeyDown={onKeyDown}
        onKeyUp={place}
        onMouseUp={place}
        onMouseOver={onLinkPointer}
        onClick={onLinkPointer}
        onPaste={onPaste}
      />
    </div>
  );
}
