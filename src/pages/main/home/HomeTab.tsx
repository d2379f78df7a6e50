import type { TabProps } from "../shared/types";

export function HomeTab(_props: TabProps) {
  return <section />;
}
