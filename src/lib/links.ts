// Outside links shown in the pages. A page never navigates itself nor opens a browsing context of
// its own (the shell refuses both): a click on a link asks the application to open the address in
// the learner's browser.

import type { MouseEvent } from "react";
import { commands } from "./bindings";

/** Addresses the application opens in the browser; others (mailto:) are shown but not opened. */
export function opensInBrowser(href: string): boolean {
  return /^https?:/i.test(href.trim());
}

/** Asks the application to open `href` in the default browser; a refusal is left unreported. */
export function openInBrowser(href: string): void {
  if (!opensInBrowser(href)) return;
  commands.openExternalUrl(href.trim()).catch(() => {});
}

/** The click handler of a rendered link: no navigation of the page; the browser opens it. */
export function onLinkClick(e: MouseEvent<HTMLAnchorElement>): void {
  e.preventDefault();
  openInBrowser(e.currentTarget.getAttribute("href") ?? "");
}
