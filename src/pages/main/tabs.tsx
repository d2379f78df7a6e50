// The tab bodies of the main window, by route id. Tabs not yet part of this build show a
// placeholder until their component is wired in here.

import type { ComponentType } from "react";
import type { TabProps } from "./shared/types";
import type { TabId } from "./navigation";
import { tabInfo } from "./navigation";
import { HomeTab } from "./home/HomeTab";
import { AccountTab } from "./account/AccountTab";
import { SuggestionsTab } from "./suggestions/SuggestionsTab";
import { SettingsTab } from "./settings/SettingsTab";

function placeholder(id: TabId): ComponentType<TabProps> {
  function PendingTab() {
    const label = tabInfo(id)?.label ?? id;
    return (
      <section className="tab-placeholder" aria-label={label}>
        <h1>{label}</h1>
        <p className="muted">This view is not part of this build yet.</p>
      </section>
    );
  }
  PendingTab.displayName = `PendingTab(${id})`;
  return PendingTab;
}

export const TAB_COMPONENTS: Record<TabId, ComponentType<TabProps>> = {
  home: HomeTab,
  materials: placeholder("materials"),
  flashcards: placeholder("flashcards"),
  assessment: placeholder("assessment"),
  notes: placeholder("notes"),
  recommendations: SuggestionsTab,
  reflection: placeholder("reflection"),
  analytics: placeholder("analytics"),
  settings: SettingsTab,
  account: AccountTab,
};
