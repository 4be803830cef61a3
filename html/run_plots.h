// The plots of the report, each an inline SVG element.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "html/svg_plot.h"

namespace velix {

// The draws of one variance component, one series per chain, the burn-in
// shaded and each chain's running mean over its sampling part.
std::string trace_plot(std::span<const std::vector<double>> chains, int burn_in, const std::string& title);

struct MarkedLayer {
  std::vector<Point> points;
  std::string css_class;  // one of the page's mark classes
};

struct PointLabel {
  Point at;
  std::string text;
};

struct ScatterPoints {
  std::string title, x_label, y_label;
  std::vector<Point> background;    // drawn as dots, or as a density layer when many
  std::vector<MarkedLayer> marked;  // every point drawn, in this order on top
  std::vector<PointLabel> labels;
  bool zero_line_x = false;  // a guide at x = 0
};

std::string scatter_plot(const ScatterPoints& drawn);

// Where the scatter plot writes its labels, in page units: each label in
// order takes the first place beside its point that lies inside the plot and
// clears every label placed before it, on the side towards the middle or the
// other, on the point's line or up to eight lines above or below it (then
// with a leader line to the point). A label with no such place is left out,
// so that no two labels overlap.
struct LabelBox {
  double x0, y0, x1, y1;
  bool overlaps(const LabelBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};
struct PlacedLabel {
  std::size_t label;  // its index in the labels given
  bool end;           // the text ends at the box's right edge (it lies left of the point)
  bool leader;
  LabelBox box;
};
std::vector<PlacedLabel> place_labels(const SvgPlot& plot, const std::vector<PointLabel>& labels);

// A vertical dashed line at x, in a class of the page's style sheet.
struct Guide {
  double x;
  std::string css_class;
};
// The counts of `values` in `bins` equal bins over [low, high], with guides.
std::string histogram_plot(const std::vector<double>& values, double low, double high, int bins,
                           const std::vector<Guide>& guides, const std::string& x_label, const std::string& title);

// The distributions of several sets of positive values on a log scale, one
// outline per set (classes series1, series2, ...), as shares per bin.
std::string log_density_plot(const std::vector<std::vector<double>>& sets, const std::string& x_label,
                             const std::string& title);

// One probe's values at each level of an effect, small enough for a table
// cell: a column of dots per level (the compared levels in the accent
// colour, class strip-dot compared), each level's mean a short line, the
// level names below and the lowest and highest value at the side.
struct LevelValues {
  std::string name;
  std::vector<double> values;
  bool compared = false;
};
std::string strip_plot(const std::vector<LevelValues>& levels, const std::string& title);

// One probe's values against a covariate, as small, with the least-squares line.
std::string covariate_strip(const std::vector<Point>& points, const std::string& title);

// The most background probes a scatter plot draws as dots; beyond, it bins
// them into a density layer.
inline constexpr std::size_t max_background_dots = 4000;

}  // namespace velix
