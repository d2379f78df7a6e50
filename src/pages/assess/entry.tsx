import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import "./assess.css";
import { Assess } from "./Assess";

void mountPage(
  <StrictMode>
    <Assess />
  </StrictMode>,
);
