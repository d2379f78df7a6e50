// A labelled button that opens a searchable list of materials with their item counts.

import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { AppWindow, AudioLines, BookOpen, Check, ChevronDown, FileText, Globe, Layers, Search, Video } from "lucide-react";
import { CHIPS, offeredChips, pickerEntries, matchesChip, type MaterialChip, type MaterialOption } from "./materialOptions";

export interface MaterialPickerProps {
  materials: readonly MaterialOption[];
  value: string;
  onChange: (id: string) => void;
  allowAll?: boolean;
  label?: string;
  className?: string;
  /** The counts are still being read: their pills wait ("…") instead of showing 0. */
  countsPending?: boolean;
  /** What a count counts, for its tooltip ("3 past assessments"). */
  countTitle?: (n: number) => string;
}

function CountPill({ n, pending, title }: { n: number; pending: boolean; title?: (n: number) => string }) {
  if (pending) return <span className="mpick-pill" aria-label="counting">…</span>;
  return (
    <span className="mpick-pill" title={title?.(n)}>
      {n}
    </span>
  );
}

export function MaterialIcon({ kind, source, size = 15 }: { kind: string; source: string; size?: number }) {
  const p = { size, "aria-hidden": true } as const;
  if (source === "hardcopy") return <BookOpen {...p} />;
  switch (kind) {
    case "video":
      return <Video {...p} />;
    case "audio":
      return <AudioLines {...p} />;
    case "web":
      return <Globe {...p} />;
    case "app":
      return <AppWindow {...p} />;
    case "document":
    case "pdf":
      return <FileText {...p} />;
  }
  return <Layers {...p} />;
}

export function MaterialPicker({ materials, value, onChange, allowAll = true, label = "Material", className, countsPending = false, countTitle }: MaterialPickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [chip, setChip] = useState<MaterialChip>("all");
  const [highlight, setHighlight] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const labelId = useId();
  const listId = useId();

  const chips = useMemo(() => offeredChips(materials), [materials]);
  const entries = useMemo(() => pickerEntries(materials, chip, search, allowAll), [materials, chip, search, allowAll]);
  const selected = materials.find((o) => o.id === value);
  const total = materials.reduce((s, o) => s + o.count, 0);

  const close = () => {
    setOpen(false);
    setSearch("");
  };
  const openList = () => {
    const list = pickerEntries(materials, chip, "", allowAll);
    const i = list.findIndex((o) => o.id === value);
    setHighlight(i < 0 ? 0 : i);
    setOpen(true);
  };
  const choose = (id: string) => {
    onChange(id);
    close();
    buttonRef.current?.focus();
  };

  useEffect(() => {
    if (open) searchRef.current?.focus();
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) close();
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [open]);

  const pickChip = (c: MaterialChip) => {
    setChip(c);
    setHighlight(0);
    if (!allowAll) {
      const inChip = materials.filter((o) => matchesChip(o, c));
      if (inChip.length > 0 && !inChip.some((o) => o.id === value)) {
        const first = pickerEntries(inChip, "all", "", false)[0];
        if (first) onChange(first.id);
      }
    }
  };

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = entries.length;
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        if (n > 0) setHighlight((h) => (h + 1) % n);
        break;
      case "ArrowUp":
        e.preventDefault();
        if (n > 0) setHighlight((h) => (h - 1 + n) % n);
        break;
      case "Home":
        e.preventDefault();
        setHighlight(0);
        break;
      case "End":
        e.preventDefault();
        setHighlight(Math.max(0, n - 1));
        break;
      case "Enter":
        e.preventDefault();
        if (entries[highlight]) choose(entries[highlight].id);
        break;
      case "Escape":
        e.preventDefault();
        close();
        buttonRef.current?.focus();
        break;
      case "Tab":
        close();
        break;
    }
  };

  let shownLabel: string;
  let shownCount: number | null;
  let icon = <Layers size={15} aria-hidden />;
  if (selected) {
    shownLabel = selected.label;
    shownCount = selected.count;
    icon = <MaterialIcon kind={selected.kind} source={selected.source} />;
  } else if (value === "all" && allowAll) {
    shownLabel = "All materials";
    shownCount = total;
  } else {
    shownLabel = "Select a material";
    shownCount = null;
  }

  return (
    <div className={`mpick ${className ?? ""}`} ref={root}>
      <span className="mpick-label" id={labelId}>
        {label}
      </span>
      <button
        ref={buttonRef}
        type="button"
        className="mpick-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby={`${labelId} ${labelId}-value`}
        onClick={() => (open ? close() : openList())}
        onKeyDown={(e) => {
          if (!open && (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ")) {
            e.preventDefault();
            openList();
          }
        }}
      >
        {icon}
        <span className="mpick-value" id={`${labelId}-value`}>
          {shownLabel}
        </span>
        {shownCount !== null && <CountPill n={shownCount} pending={countsPending} title={countTitle} />}
        <ChevronDown size={14} aria-hidden />
      </button>
      {open && (
        <div className="mpick-pop">
          <div className="mpick-search">
            <Search size={14} aria-hidden />
            <input
              ref={searchRef}
              type="search"
              placeholder="Search materials…"
              aria-label="Search materials"
              role="combobox"
              aria-expanded="true"
              aria-controls={listId}
              aria-activedescendant={entries[highlight] ? `${listId}-${highlight}` : undefined}
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                setHighlight(0);
              }}
              onKeyDown={onSearchKey}
            />
          </div>
          {chips.length > 0 && (
            <div className="mpick-chips" role="group" aria-label="Material type">
              {chips.map((c) => (
                <button key={c} type="button" className={`chip ${chip === c ? "chip--on" : ""}`} aria-pressed={chip === c} onClick={() => pickChip(c)}>
                  {c === "all" ? "All" : CHIPS.find((x) => x.id === c)!.label}
                </button>
              ))}
            </div>
          )}
          <ul className="mpick-list" role="listbox" id={listId} aria-labelledby={labelId}>
            {entries.length === 0 && (
              <li className="mpick-empty" role="presentation">
                {search.trim() !== "" ? `No material matches “${search}”.` : "Nothing here yet."}
              </li>
            )}
            {entries.map((o, i) => (
              <li
                key={o.id}
                id={`${listId}-${i}`}
                role="option"
                aria-selected={o.id === value}
                className={`mpick-option ${i === highlight ? "mpick-option--hl" : ""}`}
                onMouseMove={() => setHighlight(i)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(o.id)}
              >
                {o.id === "all" ? <Layers size={15} aria-hidden /> : <MaterialIcon kind={o.kind} source={o.source} />}
                <span className="mpick-option-label">{o.label}</span>
                <CountPill n={o.count} pending={countsPending} title={countTitle} />
                {o.id === value && <Check size={14} aria-hidden className="mpick-check" />}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
