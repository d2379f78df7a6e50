import type { TabProps } from "../shared/types";

export function SettingsTab(_props: TabProps) {
  return <section />;
}
