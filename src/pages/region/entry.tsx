import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import "./region.css";
import { Picker } from "./Picker";

void mountPage(
  <StrictMode>
    <Picker />
  </StrictMode>,
);
