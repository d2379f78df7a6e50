// Loading placeholders: animated bars hidden from assistive technology.

import type { CSSProperties } from "react";

export interface ShimmerProps {
  width?: number | string;
  height?: number | string;
  radius?: number | string;
  style?: CSSProperties;
}

export function Shimmer({ width = "100%", height = 18, radius = 6, style }: ShimmerProps) {
  return <span className="shimmer" aria-hidden="true" style={{ width, height, borderRadius: radius, flexShrink: 0, ...style }} />;
}

export function StatCardSkeleton() {
  return (
    <div className="stat-card stat-card--loading">
      <Shimmer width="55%" height={11} radius={4} />
      <Shimmer width="42%" height={34} radius={6} style={{ marginTop: 6 }} />
      <Shimmer width="68%" height={10} radius={4} style={{ marginTop: 4 }} />
    </div>
  );
}
