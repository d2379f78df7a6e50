import { StrictMode } from "react";
import { mountPage } from "../../lib/connect";
import "./main.css";
import { Main } from "./Main";

void mountPage(
  <StrictMode>
    <Main />
  </StrictMode>,
);
