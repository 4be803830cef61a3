/*
 * Turns sets of points into one SVG scatter plot whose text labels do not collide. scatter_plot
 * takes the axis ranges from the background and marked points, then draws axes, guide, background,
 * marked layers and labels in that order, so that later parts lie on top. A large background goes
 * to density_layer, which counts points in a grid instead of drawing each one. draw_labels writes
 * out the boxes that place_labels has chosen, so the placing itself draws nothing. The SvgPlot
 * passed along converts data values to page units and collects the markup until finish.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "html/html_text.h"
#include "html/run_plots.h"

namespace velix {
namespace {

// The path text "h6v6h-6z" in density_layer repeats this side as a literal, so a new value must be
// set in both places.
constexpr double cell = 6.0;       // side of a density cell, page units
constexpr int density_shades = 6;  // classes density1 (faintest) ... density6

// The background as squares of a grid, each shaded by the log of its count:
// the size stays bounded by the plot's area, not the number of probes.
void density_layer(SvgPlot& plot, const std::vector<Point>& points) {
  // Rounding up gives a strip narrower than a cell its own column or row: a width of 380 units
  // needs 64 columns, as 380 / 6 is 63.3.
  const int columns = static_cast<int>(std::ceil((plot.right() - plot.left()) / cell));
  const int rows = static_cast<int>(std::ceil((plot.bottom() - plot.top()) / cell));
  std::vector<int> counts(static_cast<std::size_t>(columns * rows), 0);
  for (const Point& p : points) {
    // A point outside the plot counts in the nearest edge cell. The 0.01 keeps a point on the
    // right or bottom edge in the last cell: at a width of 384 units the edge itself would give
    // column 64, while the columns run from 0 to 63.
    const double x = std::clamp(plot.px(p.x), plot.left(), plot.right() - 0.01);
    const double y = std::clamp(plot.py(p.y), plot.top(), plot.bottom() - 0.01);
    // Clamping has already moved an infinite page coordinate to an edge, so this skips NaN, whose
    // conversion to int would be undefined.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    ++counts[static_cast<std::size_t>(static_cast<int>((y - plot.top()) / cell) * columns +
                                      static_cast<int>((x - plot.left()) / cell))];
  }
  const int most = *std::max_element(counts.begin(), counts.end());
  // No point was counted. Leaving here also avoids a division by log1p(0), which is 0, further
  // down.
  if (most == 0) return;
  // One path per shade, with a subpath for each cell, so the layer adds at most six elements to
  // the page.
  std::vector<std::string> paths(density_shades);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int n = counts[static_cast<std::size_t>(r * columns + c)];
      if (n == 0) continue;
      // The fullest cell gives exactly density_shades, one too many for an index, hence the min.
      // With a fullest cell of 99 points, a cell of 20 gives 0.66 * 6 = 3.97, index 3 and class
      // density4; a single point gives index 0, class density1.
      const int shade =
          std::min(density_shades - 1, static_cast<int>(std::log1p(n) / std::log1p(most) * density_shades));
      std::string& d = paths[static_cast<std::size_t>(shade)];
      d += 'M';
      append_coordinate(d, plot.left() + c * cell);
      d += ' ';
      append_coordinate(d, plot.top() + r * cell);
      d += "h6v6h-6z";
    }
  for (int shade = 0; shade < density_shades; ++shade)
    if (!paths[static_cast<std::size_t>(shade)].empty())
      plot.raw("<path class=\"density density" + std::to_string(shade + 1) + "\" d=\"" +
               paths[static_cast<std::size_t>(shade)] + "\"/>");
}

void draw_labels(SvgPlot& plot, const std::vector<PointLabel>& labels) {
  for (const PlacedLabel& placed : place_labels(plot, labels)) {
    const PointLabel& l = labels[placed.label];
    // The leader runs from the point, clamped as in place_labels, to the middle of the box edge
    // nearest to it: the right edge for a label on the left, the left edge otherwise.
    if (placed.leader) {
      std::string line = "<line class=\"leader\" x1=\"";
      append_coordinate(line, std::clamp(plot.px(l.at.x), plot.left(), plot.right()));
      line += "\" y1=\"";
      append_coordinate(line, std::clamp(plot.py(l.at.y), plot.top(), plot.bottom()));
      line += "\" x2=\"";
      append_coordinate(line, placed.end ? placed.box.x1 : placed.box.x0);
      line += "\" y2=\"";
      append_coordinate(line, (placed.box.y0 + placed.box.y1) / 2.0);
      plot.raw(line + "\"/>");
    }
    std::string text = std::string("<text class=\"point-label") + (placed.end ? " end" : "") + "\" x=\"";
    append_coordinate(text, placed.end ? placed.box.x1 : placed.box.x0);
    text += "\" y=\"";
    // SVG places text by its baseline and page y grows downwards, so this lifts the baseline 2
    // units off the bottom of the box.
    append_coordinate(text, placed.box.y1 - 2.0);
    plot.raw(text + "\">" + escape_markup(l.text) + "</text>");
  }
}

// Collects one coordinate of every background and marked point for the axis range. Label points
// are not included, which is why the label code clamps their position to the plot.
std::vector<double> coordinates(const ScatterPoints& drawn, bool x) {
  std::vector<double> values;
  auto take = [&](const std::vector<Point>& points) {
    for (const Point& p : points) values.push_back(x ? p.x : p.y);
  };
  take(drawn.background);
  for (const MarkedLayer& layer : drawn.marked) take(layer.points);
  return values;
}

}  // namespace

std::vector<PlacedLabel> place_labels(const SvgPlot& plot, const std::vector<PointLabel>& labels) {
  // The text width is an estimate of 6.2 units per byte, not a measurement: eight ASCII letters
  // count as 49.6 units. It has to fit the font size of the point-label class.
  constexpr double char_width = 6.2, line = 12.0, gap = 5.0;
  std::vector<PlacedLabel> placed;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const PointLabel& l = labels[k];
    const double x = std::clamp(plot.px(l.at.x), plot.left(), plot.right());
    const double y = std::clamp(plot.py(l.at.y), plot.top(), plot.bottom());
    const double width = char_width * static_cast<double>(l.text.size());
    // The side towards the middle first, then the other; on each, the point's
    // own line, then one line up, one down, two up, ...
    const bool towards_left = x > (plot.left() + plot.right()) / 2.0;
    bool done = false;
    for (int step = 0; step <= 16 && !done; ++step) {
      // The integer division comes first and gives whole lines: steps 0, 1, 2, 3 shift by 0, -12,
      // 12, -24 units, and step 16 by 96, eight lines down. Negative is up on the page.
      const double shift = (step + 1) / 2 * line * (step % 2 == 1 ? -1.0 : 1.0);
      for (const bool end : {towards_left, !towards_left}) {
        const LabelBox box{end ? x - gap - width : x + gap, y - line / 2.0 + shift, end ? x - gap : x + gap + width,
                           y + line / 2.0 + shift};
        const bool inside =
            box.x0 >= plot.left() && box.x1 <= plot.right() && box.y0 >= plot.top() && box.y1 <= plot.bottom();
        // A label keeps a few units from the next one on its line.
        const LabelBox spaced{box.x0 - 3.0, box.y0, box.x1 + 3.0, box.y1};
        // Only the new box is widened, so neighbours on a line stay 3 units apart. A refused place
        // moves on to the other side, then to the next step.
        if (!inside || std::any_of(placed.begin(), placed.end(),
                                   [&](const PlacedLabel& other) { return other.box.overlaps(spaced); }))
          continue;
        // The break leaves only the loop over the two sides; done ends the loop over the steps.
        // Any step but the first is off the point's line and asks for a leader.
        placed.push_back({k, end, step > 0, box});
        done = true;
        break;
      }
    }
  }
  return placed;
}

std::string scatter_plot(const ScatterPoints& drawn) {
  Range x = range_of(coordinates(drawn, true));
  Range y = range_of(coordinates(drawn, false));
  // Makes the x axis symmetric, so that zero lies in the middle: a range of -1 to 3 becomes -3 to
  // 3.
  if (drawn.zero_line_x) {
    const double reach = std::max(std::fabs(x.low), std::fabs(x.high));
    x = {-reach, reach};
  }
  SvgPlot plot(440, 330, x, y);
  plot.axes(drawn.x_label, drawn.y_label);
  if (drawn.zero_line_x) plot.line({{0.0, y.low}, {0.0, y.high}}, "guide");
  if (drawn.background.size() <= max_background_dots)
    plot.dots(drawn.background, "background");
  else
    density_layer(plot, drawn.background);
  for (const MarkedLayer& layer : drawn.marked) plot.dots(layer.points, layer.css_class);
  draw_labels(plot, drawn.labels);
  return plot.finish(drawn.title);
}

}  // namespace velix
