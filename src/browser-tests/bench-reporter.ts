// Prints every figure of `npm run bench` beside its aim, once all benchmarks have run.

import type { Reporter, TestModule } from "vitest/node";
import { median, type Figure } from "./bench";

const ms = (v: number) => `${v < 10 ? v.toFixed(1) : Math.round(v)} ms`;

export default class BenchReporter implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    const figures: Figure[] = [];
    for (const m of modules) for (const t of m.children.allTests()) figures.push(...(t.meta().figures ?? []));
    if (figures.length === 0) {
      process.stdout.write("\nno benchmark figures were recorded\n");
      return;
    }
    const width = Math.max(...figures.map((f) => f.name.length));
    const lines = figures.map((f) => {
      const m = median(f.runs);
      const aim = f.aimMs === undefined ? "no aim".padEnd(30) : `aim ≤ ${ms(f.aimMs).padStart(7)}  ${m <= f.aimMs ? "within it " : "OVER IT   "}`;
      const runs = f.runs.map((r) => Math.round(r)).join(", ");
      return `${f.name.padEnd(width)}  median ${ms(m).padStart(8)}  ${aim}  (runs: ${runs})`;
    });
    process.stdout.write(`\nbenchmarks (medians of ${figures[0].runs.length} runs, this machine as loaded now):\n${lines.join("\n")}\n`);
  }
}
