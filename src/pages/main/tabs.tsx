// The tab bodies of the main window, by route id.

import type { ComponentType } from "react";
import type { TabProps } from "./shared/types";
import type { TabId } from "./navigation";
import { HomeTab } from "./home/HomeTab";
import { AccountTab } from "./account/AccountTab";
import { SuggestionsTab } from "./suggestions/SuggestionsTab";
import { SettingsTab } from "./settings/SettingsTab";
import { FlashcardsTab } from "./flashcards/FlashcardsTab";
import { AssessmentsTab } from "./assessments/AssessmentsTab";
import { AnalyticsTab } from "./analytics/AnalyticsTab";
import { MaterialsTab } from "./materials/MaterialsTab";
import { NotesTab } from "./notes/NotesTab";
import { ReflectionTab } from "./reflection/ReflectionTab";

export const TAB_COMPONENTS: Record<TabId, ComponentType<TabProps>> = {
  home: HomeTab,
  materials: MaterialsTab,
  flashcards: FlashcardsTab,
  assessment: AssessmentsTab,
  notes: NotesTab,
  recommendations: SuggestionsTab,
  reflection: ReflectionTab,
  analytics: AnalyticsTab,
  settings: SettingsTab,
  account: AccountTab,
};
