// The Flashcards tab: the due and all-cards lists with their material filter, and review sessions
// over the cards that are due.

import { useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Clock, Layers } from "lucide-react";
import type { Flashcard } from "../../../lib/bindings";
import { Markdown } from "../../../lib/markdown/Markdown";
import type { TabProps } from "../shared/types";
import { useAccount } from "../shared/useAccount";
import { MaterialPicker } from "../shared/MaterialPicker";
import { byId, countByMaterial, inMaterial } from "../shared/materialOptions";
import { usePagedList } from "../shared/usePagedList";
import { LoadFailure } from "../shared/LoadFailure";
import { keys, LIMITS, loadedCount, retryOf, useAllFlashcards, useDueFlashcards, useMaterials } from "../shared/query";
import { ReviewSession } from "./ReviewSession";
import { SessionComplete } from "./SessionComplete";
import { SourceButton } from "./SourceButton";
import { dueBadge, emptyTally, matchesSearch, type Tally } from "./review";
import "./flashcards.css";

type ListView = "due" | "all";
type Mode = "list" | "reviewing" | "done";

export function FlashcardsTab({ subRoute }: TabProps) {
  const client = useQueryClient();
  const { status } = useAccount();
  const [view, setView] = useState<ListView>(subRoute === "all-cards" ? "all" : "due");
  const [mode, setMode] = useState<Mode>("list");
  const [sessionCards, setSessionCards] = useState<Flashcard[]>([]);
  const [tally, setTally] = useState<Tally>(emptyTally);
  const [unsaved, setUnsaved] = useState<Flashcard[]>([]);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState("all");

  const due = useDueFlashcards();
  const all = useAllFlashcards();
  const materials = useMaterials();
  const materialsById = useMemo(() => byId(materials.data), [materials.data]);
  const options = useMemo(() => countByMaterial(all.data ?? [], materialsById), [all.data, materialsById]);

  const dueCards = useMemo(() => (due.data ?? []).filter((c) => inMaterial(c, filter)), [due.data, filter]);
  const allCards = useMemo(() => (all.data ?? []).filter((c) => inMaterial(c, filter)), [all.data, filter]);
  const searched = useMemo(() => allCards.filter((c) => matchesSearch(c, search)), [allCards, search]);

  const toList = () => {
    setMode("list");
    setSessionCards([]);
    void client.refetchQueries({ queryKey: keys.due(LIMITS.due) });
  };
  const startWith = (cards: Flashcard[]) => {
    if (cards.length === 0) return;
    setSessionCards(cards.slice());
    setUnsaved([]);
    setMode("reviewing");
  };

  if (mode === "reviewing") {
    return (
      <div className="fc-tab">
        <ReviewSession
          cards={sessionCards}
          signedIn={status.signed_in}
          onCancel={toList}
          onComplete={(t, missed) => {
            setTally(t);
            setUnsaved(missed);
            setMode("done");
          }}
        />
      </div>
    );
  }
  if (mode === "done") {
    return (
      <div className="fc-tab">
        <SessionComplete tally={tally} onBack={toList} unsaved={unsaved.length} onRetryUnsaved={() => startWith(unsaved)} />
      </div>
    );
  }

  // One count per list, the same in the stat card and in the view switch.
  const dueCount = loadedCount(due, dueCards.length);
  const totalCount = loadedCount(all, allCards.length);

  return (
    <div className="fc-tab">
      <header className="tab-head">
        <h1>Flashcards</h1>
        <p className="muted">Review at the optimal moment.</p>
      </header>

      {options.length >= 2 && (
        <MaterialPicker materials={options} value={filter} onChange={setFilter} className="mpick--toolbar" />
      )}

      <div className="fc-stats">
        <div className="stat-card">
          <span className="stat-card__label">Due now</span>
          <span className="stat-card__value">{dueCount}</span>
          <span className="stat-card__hint">cards awaiting review</span>
        </div>
        <div className="stat-card">
          <span className="stat-card__label">Total cards</span>
          <span className="stat-card__value">{totalCount}</span>
          <span className="stat-card__hint">in your collection</span>
        </div>
      </div>

      {dueCards.length > 0 && (
        <div className="fc-cta">
          <p>
            <strong>
              {dueCards.length} card{dueCards.length === 1 ? "" : "s"} due
            </strong>{" "}
            — keeping up with reviews maximises retention.
          </p>
          <button type="button" className="btn btn-primary" onClick={() => startWith(dueCards)}>
            Start review session
          </button>
        </div>
      )}

      <div className="fc-views" role="tablist" aria-label="Flashcard views">
        <button type="button" role="tab" aria-selected={view === "due"} className={`fc-view${view === "due" ? " is-active" : ""}`} onClick={() => setView("due")}>
          <Clock size={15} aria-hidden="true" /> Due <span className="fc-view__count">{dueCount}</span>
        </button>
        <button type="button" role="tab" aria-selected={view === "all"} className={`fc-view${view === "all" ? " is-active" : ""}`} onClick={() => setView("all")}>
          <Layers size={15} aria-hidden="true" /> All cards <span className="fc-view__count">{totalCount}</span>
        </button>
      </div>

      {view === "due" ? (
        <div role="tabpanel" aria-label="Due">
          {due.isError ? (
            <LoadFailure title="Failed to load due cards." {...retryOf(due)} />
          ) : due.isPending ? (
            <p className="muted">Loading…</p>
          ) : dueCards.length === 0 ? (
            <p className="fc-empty">No cards due right now.</p>
          ) : (
            <CardList cards={dueCards} reveal={false} />
          )}
        </div>
      ) : (
        <div role="tabpanel" aria-label="All cards">
          <input
            type="search"
            className="fc-search"
            placeholder="Search cards…"
            aria-label="Search flashcards"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {all.isError ? (
            <LoadFailure title="Failed to load flashcards." {...retryOf(all)} />
          ) : all.isPending ? (
            <p className="muted">Loading…</p>
          ) : searched.length === 0 ? (
            <p className="fc-empty">
              {allCards.length > 0 ? "No cards match your search." : "No flashcards yet. Finish a reading session to generate some."}
            </p>
          ) : (
            <CardList cards={searched} />
          )}
        </div>
      )}
    </div>
  );
}

export function CardList({ cards, reveal = true }: { cards: Flashcard[]; reveal?: boolean }) {
  const paged = usePagedList(cards, 20, 20);
  const now = Date.now();
  return (
    <>
      <ul className="fc-list">
        {paged.visible.map((card) => (
          <CardRow key={card.id} card={card} reveal={reveal} now={now} />
        ))}
      </ul>
      {paged.hasMore && (
        <p ref={paged.sentinelRef} className="fc-more muted">
          Loading {paged.remaining} more…
        </p>
      )}
    </>
  );
}

export function CardRow({ card, reveal, now }: { card: Flashcard; reveal: boolean; now: number }) {
  const [open, setOpen] = useState(false);
  const badge = dueBadge(card.due_at, now);
  const stability = Number.isFinite(card.stability) ? card.stability : 0;
  return (
    <li className="fc-row">
      <Markdown text={card.prompt} className="fc-row-prompt md--row-prompt" />
      {!open && card.repetitions > 0 && <p className="fc-row-answer muted">{card.answer}</p>}
      <div className="fc-row-meta">
        <span className={`fc-due fc-due--${badge.tone}`} title={badge.title}>
          {badge.text}
        </span>
        <span className="fc-stability" title="Stability (days)">
          S: {stability.toFixed(1)}d
        </span>
        {reveal && (
          <button type="button" className="link-btn" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            {open ? "Hide answer" : "View answer"}
          </button>
        )}
      </div>
      {reveal && open && (
        <div className="fc-row-back">
          <Markdown text={card.answer} className="flashcard-answer md--card-answer" />
          {card.material_id && <SourceButton materialId={card.material_id} />}
        </div>
      )}
    </li>
  );
}
