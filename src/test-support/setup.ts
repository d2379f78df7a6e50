// Set up before every unit test file: Testing Library's waitFor and findBy* wait for a state up
// to this long (its own default of one second is too short for a loaded machine). A wait ends as
// soon as its condition holds, so the limit costs nothing when the code is right.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 15_000 });
