// The main window's page: the one query cache, the active tab (from the page address, the
// "navigate" event and in-app navigation), the sidebar and the pieces shown beside every tab.

import { useCallback, useState } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MessageSquare } from "lucide-react";
import logo from "../../lib/assets/logo.svg";
import { useAppEvent } from "../../lib/events";
import { badgeText, cappedText, LIMITS, useDueFlashcards } from "./shared/query";
import { useAppVersion } from "./shared/appVersion";
import { useAccountSwitchWatch } from "./shared/useAccount";
import { useDataFromOtherWindows } from "./crossWindow";
import { fromApp, fromEvent, fromFragment, START, subRouteFor, tabInfo, TABS, type Route, type TabId } from "./navigation";
import { TAB_COMPONENTS } from "./tabs";
import { AssessPrompt } from "./frame/AssessPrompt";
import { FeedbackDialog, openFeedback } from "./frame/FeedbackDialog";
import { UpdateBanner } from "./frame/UpdateBanner";
import { AccountNotice } from "./frame/AccountNotice";
import { TabBoundary } from "./frame/TabBoundary";
import { NoteCaptureOrganiser } from "./notes/useNoteCaptureOrganiser";
import "./shared/shared.css";
import "./frame/frame.css";

/** The page's one query cache, with the library's default options. */
export function createQueryClient(): QueryClient {
  return new QueryClient();
}

export function Main({ client }: { client?: QueryClient }) {
  const [queryClient] = useState(() => client ?? createQueryClient());
  return (
    <QueryClientProvider client={queryClient}>
      <MainApp />
    </QueryClientProvider>
  );
}

export function MainApp() {
  // The page address is read once, when the page starts.
  const [route, setRoute] = useState<Route>(() => fromFragment(START, window.location.hash));
  useAppEvent<unknown>("navigate", (e) => setRoute((r) => fromEvent(r, e.payload)));
  const navigate = useCallback((to: string) => setRoute(fromApp(to)), []);
  useAccountSwitchWatch();
  useDataFromOtherWindows();

  return (
    <>
      <AppShell route={route} navigate={navigate} />
      <AssessPrompt />
      <NoteCaptureOrganiser />
      <FeedbackDialog />
    </>
  );
}

function DueBadge() {
  const due = useDueFlashcards();
  const n = due.data?.length ?? 0;
  const text = badgeText(n);
  if (text === null) return null;
  return (
    <span className="sidebar-badge" aria-label={`${cappedText(n, LIMITS.due, String)} cards due for review`}>
      {text}
    </span>
  );
}

export function AppShell({ route, navigate }: { route: Route; navigate: (to: string) => void }) {
  const version = useAppVersion();
  const active = tabInfo(route.tab);
  const Tab = active ? TAB_COMPONENTS[active.id] : null;

  return (
    <div className="app-shell">
      <nav className="sidebar" aria-label="Navigation">
        <div className="sidebar-brand">
          <img src={logo} alt="Tessarine" width={34} height={34} />
          <div>
            <div className="sidebar-name">Tessarine</div>
            <div className="sidebar-tagline">Read • Understand • Remember</div>
          </div>
        </div>
        <ul className="sidebar-list" aria-label="Main navigation">
          {TABS.map((t) => {
            const on = active?.id === t.id;
            const Icon = t.icon;
            return (
              <li key={t.id}>
                <button
                  type="button"
                  className={`sidebar-item ${on ? "sidebar-item--active" : ""}`}
                  aria-current={on ? "page" : undefined}
                  onClick={() => navigate(t.id)}
                >
                  {on && <span className="sidebar-pill" aria-hidden="true" />}
                  <Icon size={18} aria-hidden />
                  <span className="sidebar-label">{t.label}</span>
                  {t.id === "flashcards" && <DueBadge />}
                </button>
              </li>
            );
          })}
        </ul>
        <div className="sidebar-footer">
          <button type="button" className="sidebar-feedback" onClick={openFeedback}>
            <MessageSquare size={15} aria-hidden /> Send Feedback
          </button>
          <span className="sidebar-version">{version ? `v${version}` : ""}</span>
        </div>
      </nav>
      <div className="main-column">
        <UpdateBanner />
        <AccountNotice />
        <main
          className={`main-content ${active?.fill ? "main-content--fill" : ""}`}
          id={`panel-${route.tab}`}
          aria-label={active?.label}
        >
          {Tab && active && (
            <TabBoundary key={active.id as TabId} label={active.label}>
              <Tab subRoute={subRouteFor(route)} navigate={navigate} />
            </TabBoundary>
          )}
        </main>
      </div>
    </div>
  );
}
