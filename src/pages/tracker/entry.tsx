import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import "../../lib/styles/overlay.css";
import { Tracker } from "./Tracker";

void mountPage(
  <StrictMode>
    <Tracker />
  </StrictMode>,
);
