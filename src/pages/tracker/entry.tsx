// The overlay page, inside the boundary that keeps a render fault to a card of its own.
import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import { commands } from "../../lib/bindings";
import { OverlayPage } from "../../lib/FaultBoundary";
import { settle } from "../../lib/reply";
import "../../lib/styles/overlay.css";
import { Tracker } from "./Tracker";

void mountPage(
  <StrictMode>
    <OverlayPage present={({ width, height }) => void commands.trackerPresent(width, height).catch(() => {})} dismiss={() => settle(commands.trackerDismiss())}>
      <Tracker />
    </OverlayPage>
  </StrictMode>,
);
