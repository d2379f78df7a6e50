// Five legibility readings a second of the camera preview, drawn small into an off-screen canvas.

import { useEffect, useState, type RefObject } from "react";
import { analysisSize, assessFrame, EMPTY_QUALITY, toLuma, type FrameQuality } from "./frameQuality";

export const ANALYSIS_INTERVAL_MS = 200;

export function useFrameQuality(video: RefObject<HTMLVideoElement | null>, enabled: boolean): FrameQuality {
  const [quality, setQuality] = useState<FrameQuality>(EMPTY_QUALITY);

  useEffect(() => {
    if (!enabled) {
      setQuality(EMPTY_QUALITY);
      return;
    }
    const canvas = document.createElement("canvas");
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    let previous: Uint8Array | null = null;
    let previousSize = "";
    const read = () => {
      const v = video.current;
      if (!ctx || !v || v.videoWidth === 0 || v.videoHeight === 0) {
        setQuality(EMPTY_QUALITY);
        return;
      }
      const { width, height } = analysisSize(v.videoWidth, v.videoHeight);
      const size = `${width}x${height}`;
      if (size !== previousSize) {
        previous = null;
        previousSize = size;
        canvas.width = width;
        canvas.height = height;
      }
      ctx.drawImage(v, 0, 0, width, height);
      const luma = toLuma(ctx.getImageData(0, 0, width, height).data);
      setQuality(assessFrame(luma, width, height, previous));
      previous = luma;
    };
    read();
    const timer = window.setInterval(read, ANALYSIS_INTERVAL_MS);
    return () => {
      window.clearInterval(timer);
      previous = null;
      setQuality(EMPTY_QUALITY);
    };
  }, [video, enabled]);

  return quality;
}
