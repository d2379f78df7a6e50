// "Open source": opens the document a card came from, when its material has an address.

import { useState } from "react";
import { ExternalLink } from "lucide-react";
import { commands } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";
import { useMaterials } from "../shared/query";

export function SourceButton({ materialId }: { materialId: string }) {
  const materials = useMaterials();
  const [error, setError] = useState<string | null>(null);
  const material = materials.data?.find((m) => m.id === materialId);
  if (!material || !material.source_uri) return null;
  const open = async () => {
    setError(null);
    try {
      const reply = await commands.dbOpenMaterialSource(materialId);
      if (reply.status === "error") setError(messageOf(reply.error));
    } catch (e) {
      setError(messageOf(e));
    }
  };
  return (
    <div className="source-btn">
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => void open()}>
        <ExternalLink size={14} /> Open source
      </button>
      {error && (
        <p className="source-btn__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  const message = isRecord(error) ? error.message : undefined;
  return typeof message === "string" && message.trim() !== "" ? message : "Couldn't open the source document.";
}
