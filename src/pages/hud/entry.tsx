import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import "./hud.css";
import { Hud } from "./Hud";

void mountPage(
  <StrictMode>
    <Hud />
  </StrictMode>,
);
