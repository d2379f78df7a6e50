// The overlay page, inside the boundary that keeps a render fault to a card of its own.
import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import { commands } from "../../lib/bindings";
import { OverlayPage } from "../../lib/FaultBoundary";
import { settle } from "../../lib/reply";
import "./hud.css";
import { Hud } from "./Hud";

void mountPage(
  <StrictMode>
    <OverlayPage present={() => void commands.hudPresent().catch(() => {})} dismiss={() => settle(commands.hudDismiss())}>
      <Hud />
    </OverlayPage>
  </StrictMode>,
);
