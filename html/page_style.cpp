/*
 * Supplies the CSS that render_report copies into the head of the page, as one constant string
 * with no input and no state. Its rules reach the page only through element and class names, so a
 * class that a section function writes, such as headline, num or swatch, must be renamed here and
 * there together. Among rules of equal weight the later one wins, and the sheet relies on that:
 * the rule for .swatch alone must follow the one it shares with .key to turn the circle into a
 * square, and the print block must stay last to undo the screen's header and widths.
 */
#include "html/page_style.h"

namespace velix {

// The pointer is to a string literal, so it stays valid for the whole program and must not be
// freed. render_report adds the text unescaped, because a browser does not decode entities inside
// a style element and the > in the rule for the folded summary would break. For the same reason
// the text must not contain that element's closing tag. The series classes run from 1 to 8 because
// residuals_section picks them with g % 8 + 1: g = 7 gives series8 and g = 8 gives series1 again.
// Change the number of colours in both places.
const char* page_style() {
  // The literal ends only at the closing parenthesis followed by css and a quote, so quotes and
  // parentheses in the sheet need no escapes, and a C++ comment written inside would become part
  // of the CSS. Chain and series classes set stroke for SVG lines and background for HTML
  // swatches, so one class colours both. print-color-adjust keeps backgrounds that browsers tend
  // to drop on paper; keys and swatches have no other colour. paint-order draws a point label's
  // white outline beneath its letters, which a 3px stroke would otherwise cover. Printing hides
  // the navigation and the folded details.
  return R"css(
:root { --ink: #1d2433; --muted: #5b6475; --rule: #d8dce3; --panel: #f6f7f9; --accent: #1f5f99; }
* { box-sizing: border-box; }
body { margin: 0; color: var(--ink); background: #fff;
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
header { background: #17324d; color: #fff; padding: 18px 0 14px; }
header .inner, main, nav .inner { max-width: 1180px; margin: 0 auto; padding: 0 24px; }
header h1 { margin: 0; font-size: 24px; font-weight: 600; letter-spacing: 0.2px; }
header p { margin: 4px 0 0; color: #c9d6e3; font-size: 14px; }
nav { background: var(--panel); border-bottom: 1px solid var(--rule); font-size: 14px; }
nav .inner { padding-top: 8px; padding-bottom: 8px; }
nav a { color: var(--accent); text-decoration: none; margin-right: 18px; }
h2 { font-size: 20px; margin: 30px 0 10px; padding-bottom: 4px; border-bottom: 2px solid var(--rule); }
h3 { font-size: 16px; margin: 22px 0 6px; }
h3 .file { font-weight: 400; color: var(--muted); font-size: 13px; margin-left: 8px; font-family: ui-monospace, Menlo, Consolas, monospace; }
code { font-family: ui-monospace, Menlo, Consolas, monospace; font-size: 13px; }
p { margin: 6px 0 10px; max-width: 72em; }
.note { color: var(--muted); }
.ok { color: #236b35; }
ul.warnings { margin: 6px 0; padding: 0; list-style: none; }
ul.warnings li { background: #fff4e5; border-left: 4px solid #e08a00; padding: 6px 10px; margin: 4px 0; }
table { border-collapse: collapse; margin: 6px 0 12px; font-size: 13.5px; }
th, td { padding: 3px 10px; border-bottom: 1px solid var(--rule); text-align: left; vertical-align: top; }
thead th { background: var(--panel); font-weight: 600; border-bottom: 1px solid #b9bfca; }
table.facts th { color: var(--muted); font-weight: 500; width: 11em; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.alert { color: #b00020; font-weight: 600; }
.level { white-space: nowrap; }
.count { color: var(--muted); }
article.contrast { border-top: 1px solid var(--rule); margin-top: 18px; }
ul.contents { columns: 2; margin: 4px 0 8px; padding-left: 18px; font-size: 14px; } ul.contents a { color: var(--accent); }
.figures { display: grid; grid-template-columns: repeat(auto-fit, minmax(330px, 1fr)); gap: 12px; }
.figures.traces { grid-template-columns: repeat(auto-fit, minmax(460px, 1fr)); }
figure { margin: 8px 0; break-inside: avoid; }
figure.wide { max-width: 900px; }
figcaption { font-size: 13px; color: var(--muted); text-align: center; }
svg.plot { width: 100%; height: auto; display: block; }
.legend { font-size: 13px; color: var(--muted); }
.key, .swatch { display: inline-block; width: 10px; height: 10px; border-radius: 50%; margin: 0 4px 0 10px; vertical-align: baseline; }
.swatch { border-radius: 2px; margin-left: 0; }
.key, .swatch, ul.warnings li { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.key.listed-fdr { background: #b2182b; } .key.listed { background: #f4a261; } .key.fdr { background: #2c7bb6; }
.key.background { background: #b7bcc5; } .key.selected { background: #c0392b; }
p.headline { font-size: 16px; }
h3 .links a { font-weight: 400; font-size: 13px; margin-left: 10px; color: var(--accent); font-family: ui-monospace, Menlo, Consolas, monospace; }
p.files a, table.results a { color: var(--accent); }
code.command { white-space: pre-wrap; word-break: break-all; }
code.digest { font-size: 11.5px; white-space: nowrap; }
table.files { margin: 0 0 4px; } table.files th, table.files td { padding: 2px 8px; }
table.ranking td { vertical-align: middle; } table.ranking tr.listed td:nth-child(2) { font-weight: 600; }
td.values { padding: 0 6px; }
details.folded { margin: 18px 0; border: 1px solid var(--rule); border-radius: 4px; padding: 4px 12px; }
details.folded > summary { cursor: pointer; color: var(--muted); padding: 4px 0; }
svg.strip { display: block; }
svg .strip-axis { stroke: #b9bfca; stroke-width: 1; }
svg .strip-tick { font-size: 8.5px; fill: #5b6475; }
svg .strip-level { font-size: 9px; fill: #5b6475; } svg .strip-level.compared { fill: #1d2433; font-weight: 600; }
svg .strip-dot { fill: none; stroke-linecap: round; stroke-width: 4.2; }
svg .strip-dot.compared { stroke: #1f5f99; stroke-opacity: 0.8; } svg .strip-dot.other { stroke: #b7bcc5; }
svg .strip-mean { stroke: #1d2433; stroke-width: 1.4; }
svg .leader { stroke: #8d95a3; stroke-width: 0.8; }
svg .grid { stroke: #eceef2; stroke-width: 1; }
svg .frame { fill: none; stroke: #8d95a3; stroke-width: 1; }
svg .tick { font-size: 11px; fill: #5b6475; }
svg .axis-label { font-size: 12px; fill: #1d2433; }
svg .dots { fill: none; stroke-linecap: round; }
svg .dots.background { stroke: #b7bcc5; stroke-width: 2.6; }
svg .dots.listed { stroke: #f4a261; stroke-width: 3.4; }
svg .dots.fdr { stroke: #2c7bb6; stroke-width: 3.4; }
svg .dots.listed-fdr { stroke: #b2182b; stroke-width: 3.4; }
svg .dots.selected { stroke: #c0392b; stroke-width: 3.4; }
svg .density { fill: #8d95a3; stroke: none; }
svg .density1 { fill-opacity: 0.12; } svg .density2 { fill-opacity: 0.22; } svg .density3 { fill-opacity: 0.33; }
svg .density4 { fill-opacity: 0.45; } svg .density5 { fill-opacity: 0.58; } svg .density6 { fill-opacity: 0.72; }
svg .point-label { font-size: 10.5px; fill: #1d2433; paint-order: stroke; stroke: #fff; stroke-width: 3px; stroke-linejoin: round; }
svg .point-label.end { text-anchor: end; }
svg .guide { stroke: #5b6475; stroke-width: 1; stroke-dasharray: 4 3; fill: none; }
svg .guide.fdr-threshold { stroke: #2c7bb6; }
svg .bar { fill: #6f8fb3; stroke: #fff; stroke-width: 0.5; }
svg .burn-in { fill: #e9ecf1; }
svg .trace { fill: none; stroke-width: 0.9; stroke-opacity: 0.85; }
svg .running-mean { fill: none; stroke-width: 2; stroke-dasharray: 6 3; }
svg .outline { fill: none; stroke-width: 1.8; }
.chain1, .series1 { stroke: #1f77b4; background: #1f77b4; } .chain2, .series2 { stroke: #d62728; background: #d62728; }
.chain3, .series3 { stroke: #2ca02c; background: #2ca02c; } .chain4, .series4 { stroke: #9467bd; background: #9467bd; }
.chain5, .series5 { stroke: #ff7f0e; background: #ff7f0e; } .chain6, .series6 { stroke: #8c564b; background: #8c564b; }
.chain7, .series7 { stroke: #e377c2; background: #e377c2; } .chain8, .series8 { stroke: #17becf; background: #17becf; }
svg .running-mean.chain1 { stroke: #0b3d66; }
footer { color: var(--muted); font-size: 12px; margin: 30px 0 20px; }
@media print {
  body { font-size: 10pt; }
  nav { display: none; }
  header { background: none; color: var(--ink); padding: 0; border-bottom: 2px solid var(--ink); }
  header p { color: var(--muted); }
  header .inner, main { max-width: none; padding: 0; }
  article.contrast { break-before: page; }
  details.folded { display: none; }
  table, figure { break-inside: avoid; }
}
)css";
}

}  // namespace velix
