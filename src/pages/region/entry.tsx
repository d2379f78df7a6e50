// The overlay page, inside the boundary that keeps a render fault to a card of its own.
import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import { commands } from "../../lib/bindings";
import { OverlayPage } from "../../lib/FaultBoundary";
import { settle } from "../../lib/reply";
import "./region.css";
import { Picker } from "./Picker";

void mountPage(
  <StrictMode>
    <OverlayPage className="picker-hint picker-fault" dismiss={() => settle(commands.captureRegionCancel())}>
      <Picker />
    </OverlayPage>
  </StrictMode>,
);
