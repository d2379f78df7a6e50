// Number and date formats.

import { describe, expect, it } from "vitest";
import { formatCompact, formatDate, formatDateRange, formatDateTime, formatMonthYear, formatWeekdayDate, plural } from "./format";

const day = (s: string) => Date.parse(`${s}T12:00:00Z`);
const utc = { utc: true };

describe("formats", () => {
  it.each<[number, string]>([[999, "999"], [-12.6, "-13"], [Number.NaN, "—"], [Infinity, "—"]])("formatCompact(%d)", (x, text) => {
    expect(formatCompact(x)).toBe(text);
  });

  it("shows thousands in the browser's compact notation with one decimal", () => {
    expect(formatCompact(1234)).toBe(new Intl.NumberFormat(undefined, { notation: "compact", maximumFractionDigits: 1 }).format(1234));
    expect(formatCompact(1234)).toMatch(/1[.,]2/);
  });

  it.each<[unknown, unknown, string]>([
    [day("2024-03-05"), day("2025-01-02"), "5 Mar '24 – 2 Jan '25"],
    [day("2024-03-05"), day("2024-04-02"), "5 Mar – 2 Apr '24"],
    [day("2024-03-05"), day("2024-03-09"), "5–9 Mar '24"],
    [day("2024-03-05"), day("2024-03-05"), "5 Mar '24"],
    [null, day("2009-12-31"), "31 Dec '09"],
    ["not a date", null, "—"],
  ])("formatDateRange(%s, %s)", (a, b, text) => {
    expect(formatDateRange(a as number, b as number, utc)).toBe(text);
  });

  it("formats single dates from dates, epoch milliseconds and texts", () => {
    expect(formatDate(new Date(day("2024-02-29")), utc)).toBe("29 Feb '24");
    expect(formatDate("2024-02-29T12:00:00Z", utc)).toBe("29 Feb '24");
    expect(formatWeekdayDate(day("2024-02-29"), utc)).toBe("Thu, 29 Feb '24");
    expect(formatWeekdayDate(day("2024-02-29"), { ...utc, long: true })).toBe("Thursday, 29 Feb '24");
    expect(formatMonthYear(day("2024-02-29"), utc)).toBe("Feb '24");
    expect(formatDateTime(undefined)).toBe("—");
    expect(formatDateTime(Date.parse("2024-02-29T09:05:00Z"), utc)).toMatch(/^29 Feb '24, .*0?9.05/);
    expect([plural(1, "card"), plural(0, "card"), plural(2, "card")]).toEqual(["1 card", "0 cards", "2 cards"]);
  });
});
