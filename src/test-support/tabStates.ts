// What every tab of the main window says over a store whose every read fails, one that never
// answers, and one where part of a tab fails, and what it must never claim then (no zero, no
// "none", no "all clear", no "signed out"). Shared by the pages' unit tests and the browser tests.

/** The store's own words, which belong under "Details", never in the sentences. */
export const RAW = "disk I/O error";
export const STORE_FAILURE = { error: { kind: "Database", message: RAW } };

// Per tab: what it says once its reads have failed, and what it must not claim.
export const FAILING: [string, RegExp, RegExp[]][] = [
  ["home", /Some of your numbers couldn't be loaded\./, [/All clear/, /Start reading anything/, /\b0 reviews/, /more recalls? to reach/, /Review cards today to start/, /Switched off/, /Action needed/]],
  ["materials", /Couldn't load your materials\./, [/No materials yet/]],
  ["flashcards", /Failed to load due cards\./, [/No cards due/]],
  ["assessment", /Couldn't load your past assessments, your attempts and your materials\./, [/No assessments yet/, /Not attempted/, /Untitled material/]],
  ["notes", /Couldn't load your notes\./, [/No notes yet/, /Notes\s*0/, /All notes\s*0/]],
  ["recommendations", /Couldn't load your suggestions\./, [/No suggestions yet/]],
  ["reflection", /Couldn't load your activity: the figures may be incomplete\./, [/Time read\s*0m/, /Reviews\s*0/, /Active days\s*0/]],
  ["analytics", /Couldn't load your cards, reviews and materials\./, [/No materials yet/]],
  ["settings", /Couldn't load your preferences\./, []],
  ["account", /Couldn't check your account just now\./, [/Sign in to enable AI/, /Sign in to see your AI usage/]],
];

// Per tab: what it must not claim while nothing has answered (a figure, "none", "all clear").
export const UNANSWERED: [string, RegExp[]][] = [
  ["home", [/All clear/, /\d+%/, /\d+\s*day streak/, /Review cards today to start/, /Start reading anything/, /Nothing due/, /caught up/]],
  ["materials", [/No materials yet/]],
  ["flashcards", [/No cards due/, /\b0\b/]],
  ["assessment", [/No assessments yet/, /Not attempted/]],
  ["notes", [/No notes yet/, /\b0\b/]],
  ["recommendations", [/No suggestions yet/, /Sign in/]],
  ["reflection", [/No reflection yet/, /Live estimate/, /\d+m\b/, /\d+%/]],
  ["analytics", [/No materials yet/, /No cards/]],
  ["settings", []],
  ["account", [/Nothing to break down yet/, /No AI usage/, /Sign in/]],
];

// Per row: the tab, the part whose reads fail (all others answer), those reads, what the tab says,
// and what it must not claim. Retry must read every one of them again.
export const PARTLY: [string, string, string[], RegExp, RegExp[]][] = [
  ["home", "the streak", ["db_get_streak"], /Your streak couldn't be loaded\./, [/\d\s*day streak/, /Review cards today to start/]],
  ["home", "the due cards", ["db_get_due_flashcards"], /Some of your numbers couldn't be loaded\./, [/All clear/, /\d+%/]],
  ["assessment", "the attempts", ["db_get_assessment_metrics"], /Couldn't load your attempts\./, [/Not attempted/, /Continue assessment/]],
  ["assessment", "the materials", ["db_get_materials"], /Couldn't load your materials\./, [/Untitled material/]],
  [
    "assessment",
    "the attempts and the materials",
    ["db_get_assessment_metrics", "db_get_materials"],
    /Couldn't load your attempts and your materials\./,
    [/Not attempted/, /Untitled material/, /Continue assessment/],
  ],
  ["account", "the usage", ["cloud_get_usage"], /Couldn’t load usage right now\./, [/Nothing to break down yet/, /No AI usage/]],
  ["reflection", "this window's reflection", ["db_get_reflection"], /Couldn't load the reflection for this window\./, [/No reflection yet/]],
  ["notes", "the folders", ["db_get_note_folders"], /Couldn't load the folders\./, []],
];
