// The pages' benchmarks live beside the tests that share their fixtures, in describe blocks named
// "benchmark …" that run only under `npm run bench` (vitest.bench.config.ts). A benchmark never
// fails on its figure: it records the runs with the aim, and bench-reporter.ts prints them.

import type { TestContext } from "vitest";

/** True under `npm run bench`; the test run skips the benchmarks. */
export const BENCH = process.env.TESSARINE_WEB_BENCH === "1";

/** How many times a benchmark repeats what it measures; the figure is the median. */
export const RUNS = Number(process.env.TESSARINE_WEB_BENCH_RUNS ?? "5");

export interface Figure {
  /** What was measured, as a learner-facing sentence ("Analytics tab mounted and drawn"). */
  name: string;
  /** The measured values, one per run, in milliseconds. */
  runs: number[];
  /** The aim, where there is one: the median should stay at or under it. */
  aimMs?: number;
}

declare module "vitest" {
  interface TaskMeta {
    figures?: Figure[];
  }
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Keeps a figure with the benchmark's result, for the reporter. */
export function record(context: TestContext, figure: Figure): void {
  const meta = context.task.meta;
  (meta.figures ??= []).push(figure);
}
