// What the Settings tab hands each of its sections.

import type { ModelStatus, Prefs, TrackingListing, WindowInfo } from "../../../lib/bindings";

export interface SectionContext {
  prefs: Prefs;
  change: (changes: Partial<Prefs>) => Promise<void>;
  listing: TrackingListing | null;
  /** The failure of the last read of the listing, or null. */
  listingFailure: unknown;
  setListing: (l: TrackingListing) => void;
  pending: WindowInfo | null;
  setPending: (w: WindowInfo | null) => void;
  permission: string;
  setPermission: (p: string) => void;
  /** Whether the desktop shows Tessarine's tray icon; null until the shell has said. */
  tray: boolean | null;
  models: ModelStatus[] | null;
  /** The failure of the last read of the models, or null. */
  modelsFailure: unknown;
  reloadModels: () => Promise<void>;
  reloadPrefs: () => Promise<void>;
  reloadListing: () => Promise<void>;
}
