// The Analytics view's shared data: the learner's cards, recalls and materials, loaded once for
// every mode, with the figures the modes derive from them.

import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { commands, type Flashcard, type FsrsParamsRow, type Material, type Recall } from "../../../lib/bindings";
import { countByMaterial, data as unwrap, type MaterialOption } from "../shared";
import { buildMindMap, cardFigures, type CardFigures, type Graph } from "./graphs";

/** Rows of a list answer; anything that is not a list counts as none. */
function rows<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export type AnalyticsData = {
  cards: Flashcard[];
  recalls: Recall[];
  materialsById: Map<string, Material>;
  figures: Map<string, CardFigures>;
  materialList: MaterialOption[];
  mindMap: Graph;
  loading: boolean;
  empty: boolean;
  /** The first failure of the three loads, or null. */
  error: unknown;
  retry: () => void;
};

export function useAnalyticsData(): AnalyticsData {
  const cardsQ = useQuery({
    queryKey: ["analytics", "all-flashcards"],
    queryFn: () => unwrap(commands.dbGetAllFlashcards(2000)).then(rows<Flashcard>),
    staleTime: 30_000,
  });
  const recallsQ = useQuery({
    queryKey: ["analytics", "recent-recalls"],
    queryFn: () => unwrap(commands.dbGetRecentRecalls(5000)).then(rows<Recall>),
    staleTime: 30_000,
  });
  const materialsQ = useQuery({
    queryKey: ["analytics", "materials"],
    queryFn: () => unwrap(commands.dbGetMaterials(null)).then(rows<Material>),
    staleTime: 60_000,
  });
  const cards = cardsQ.data;
  const recalls = recallsQ.data;
  const materials = materialsQ.data;
  const derived = useMemo(() => {
    const c = cards ?? [];
    const r = recalls ?? [];
    const materialsById = new Map((materials ?? []).map((m) => [m.id, m]));
    const figures = cardFigures(r);
    return {
      cards: c,
      recalls: r,
      materialsById,
      figures,
      materialList: countByMaterial(c, materialsById),
      mindMap: buildMindMap(c, materialsById, figures),
    };
  }, [cards, recalls, materials]);
  const error = cardsQ.error ?? recallsQ.error ?? materialsQ.error ?? null;
  const { refetch: a } = cardsQ;
  const { refetch: b } = recallsQ;
  const { refetch: c } = materialsQ;
  const failed = [cardsQ.isError, recallsQ.isError, materialsQ.isError];
  const retry = useMemo(
    () => () => {
      if (failed[0]) void a();
      if (failed[1]) void b();
      if (failed[2]) void c();
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [a, b, c, ...failed],
  );
  return {
    ...derived,
    loading: cardsQ.isPending || recallsQ.isPending || materialsQ.isPending,
    empty: derived.cards.length === 0,
    error,
    retry,
  };
}

/** The learner's fitted curve parameters; a failed call counts as none. */
export function useFsrsParams(): FsrsParamsRow | null {
  const q = useQuery({
    queryKey: ["fsrs-params"],
    queryFn: () => unwrap(commands.dbGetFsrsParams()),
    staleTime: 5 * 60_000,
    retry: false,
  });
  return q.data ?? null;
}
