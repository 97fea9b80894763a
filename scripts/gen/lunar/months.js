// Writes the lunar months of the published Chinese calendar (as the
// lunar-javascript package reckons it, historical calendars included) from
// before -849 to after 2100, one line a month:
//   <day number of its first day> <lunar year> <month> <1 when leap>
// Day numbers count 1 January of year 1 (Gregorian reckoning) as 1; years
// have no year 0 (-1 is 1 BC), as the program counts them.
const { LunarYear } = require("lunar-javascript");

const kJulianDayOfDayNumberZero = 1721425; // JD (noon) of the day numbered 0
const historical = (y) => (y <= 0 ? y - 1 : y);

const seen = new Map();
for (let y = -851; y <= 2102; y++) {
  for (const m of LunarYear.fromYear(y).getMonths()) {
    const dn = m.getFirstJulianDay() - kJulianDayOfDayNumberZero;
    if (seen.has(dn)) continue;
    seen.set(dn, `${dn} ${historical(m.getYear())} ${Math.abs(m.getMonth())} ${m.isLeap() ? 1 : 0}`);
  }
}
const lines = [...seen.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);
process.stdout.write(lines.join("\n") + "\n");
