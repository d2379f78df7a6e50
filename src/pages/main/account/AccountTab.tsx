import type { TabProps } from "../shared/types";

export function AccountTab(_props: TabProps) {
  return <section />;
}
