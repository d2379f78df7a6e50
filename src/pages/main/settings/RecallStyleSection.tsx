// Settings › Recall style: how recall prompts reach the learner while reading.

import { Radios } from "./controls";
import type { SectionContext } from "./SectionContext";

export function RecallStyleSection({ prefs, change }: SectionContext) {
  return (
    <Radios
      name="Recall style"
      value={prefs.notification_style === "none" ? "none" : "hud"}
      options={[
        { id: "hud", label: "HUD overlay", text: "Full recall card appears while you read." },
        { id: "none", label: "None", text: "Recalls accumulate; review in the dashboard." },
      ]}
      onChange={(v) => void change({ notification_style: v })}
    />
  );
}
