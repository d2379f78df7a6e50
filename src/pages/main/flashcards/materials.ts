// The materials list of the Flashcards tab: titles and sources for the filter and the source buttons.

import { useQuery } from "@tanstack/react-query";
import { commands, type Material } from "../../../lib/bindings";

export const MATERIALS_STALE_MS = 60_000;

export function useMaterials() {
  return useQuery({
    queryKey: ["materials"],
    staleTime: MATERIALS_STALE_MS,
    queryFn: async (): Promise<Material[]> => {
      const reply = await commands.dbGetMaterials(null);
      if (reply.status === "error") throw reply.error;
      return Array.isArray(reply.data) ? reply.data : [];
    },
  });
}
