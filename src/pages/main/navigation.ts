// Which tab the main window shows, and the starting choice handed to it.

import type { LucideIcon } from "lucide-react";
import { BookOpen, ChartColumn, CircleUserRound, Layers, LayoutGrid, NotebookPen, PencilLine, Settings, Sparkles, StickyNote } from "lucide-react";

export type TabId =
  | "home"
  | "materials"
  | "flashcards"
  | "assessment"
  | "notes"
  | "recommendations"
  | "reflection"
  | "analytics"
  | "settings"
  | "account";

export interface TabInfo {
  id: TabId;
  label: string;
  icon: LucideIcon;
  /** The content fills the window instead of scrolling as a page. */
  fill?: boolean;
}

export const TABS: readonly TabInfo[] = [
  { id: "home", label: "Home", icon: LayoutGrid },
  { id: "materials", label: "Materials", icon: BookOpen, fill: true },
  { id: "flashcards", label: "Flashcards", icon: Layers },
  { id: "assessment", label: "Assessments", icon: PencilLine },
  { id: "notes", label: "Notes", icon: StickyNote, fill: true },
  { id: "recommendations", label: "Suggestions", icon: Sparkles },
  { id: "reflection", label: "Reflection", icon: NotebookPen },
  { id: "analytics", label: "Analytics", icon: ChartColumn },
  { id: "settings", label: "Settings", icon: Settings },
  { id: "account", label: "Account", icon: CircleUserRound },
];

export function tabInfo(id: string): TabInfo | undefined {
  return TABS.find((t) => t.id === id);
}

/** The sub-routes a tab accepts as its starting choice; any other is ignored. */
const SUB_ROUTES: Partial<Record<TabId, readonly string[]>> = {
  flashcards: ["all-cards"],
  analytics: ["retention"],
};

/** The active tab and the sub-route of the last in-app navigation. */
export interface Route {
  tab: string;
  sub: string | null;
}

export const START: Route = { tab: "home", sub: null };

/** The tab the page address asks for: its fragment without "#", when not empty. */
export function fromFragment(route: Route, hash: string): Route {
  const tab = hash.startsWith("#") ? hash.slice(1) : hash;
  return tab === "" ? route : { ...route, tab };
}

/**
 * A "navigate" event: its payload text becomes the active tab unchanged. The event never carries
 * a sub-route, so none is kept: a review reminder opens Flashcards on its due cards even after
 * Home last opened it on all cards.
 */
export function fromEvent(route: Route, payload: unknown): Route {
  return typeof payload === "string" ? { tab: payload, sub: null } : route;
}

/** An in-app navigation: "{tab}" or "{tab}/{sub-route}"; the sub-route (none when not given) is stored. */
export function fromApp(to: string): Route {
  const slash = to.indexOf("/");
  if (slash < 0) return { tab: to, sub: null };
  const sub = to.slice(slash + 1);
  return { tab: to.slice(0, slash), sub: sub === "" ? null : sub };
}

/** The sub-route handed to the active tab: only one it accepts, else null. */
export function subRouteFor(route: Route): string | null {
  const accepted = SUB_ROUTES[route.tab as TabId];
  return route.sub !== null && accepted?.includes(route.sub) ? route.sub : null;
}
