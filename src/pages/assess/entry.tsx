// The overlay page, inside the boundary that keeps a render fault to a card of its own.
import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import { commands } from "../../lib/bindings";
import { OverlayPage } from "../../lib/FaultBoundary";
import { settle } from "../../lib/reply";
import "./assess.css";
import { Assess } from "./Assess";

void mountPage(
  <StrictMode>
    <OverlayPage present={({ height }) => void commands.assessPresent(height).catch(() => {})} dismiss={() => settle(commands.assessDismiss())}>
      <Assess />
    </OverlayPage>
  </StrictMode>,
);
