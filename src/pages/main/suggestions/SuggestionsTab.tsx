import type { TabProps } from "../shared/types";

export function SuggestionsTab(_props: TabProps) {
  return <section />;
}
