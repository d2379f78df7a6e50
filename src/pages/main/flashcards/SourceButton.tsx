// "Open source": opens the document a card came from, when its material has an address.

import { useState } from "react";
import { ExternalLink } from "lucide-react";
import { commands } from "../../../lib/bindings";
import { actionFailure } from "../../../lib/errors";
import { settle } from "../../../lib/reply";
import { useMaterials } from "../shared/query";

export function SourceButton({ materialId }: { materialId: string }) {
  const materials = useMaterials();
  const [error, setError] = useState<string | null>(null);
  const material = materials.data?.find((m) => m.id === materialId);
  if (!material || !material.source_uri) return null;
  const open = async () => {
    setError(null);
    try {
      await settle(commands.dbOpenMaterialSource(materialId));
    } catch (e) {
      setError(actionFailure("open the source", e));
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
