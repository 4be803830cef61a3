// The small plots of one probe's values in the rows of a contrast's table.
#include <algorithm>
#include <cmath>

#include "html/html_text.h"
#include "html/run_plots.h"

namespace velix {
namespace {

// Page units of a strip. The 30 units left of the axis hold the value labels, the 15 below bottom
// the names. Several of these are written through a cast to int, so they should stay whole
// numbers.
constexpr double height = 60.0, top = 5.0, bottom = 45.0, left = 30.0, column_width = 40.0;

// The page y of `value` between the probe's lowest and highest value.
struct Scale {
  Range range;
  // Page y grows downwards, so the lowest value lands on bottom and the highest on top: in a range
  // of 2 to 4, the value 3 gives 45 - 0.5 * 40 = 25. The range must have a width above zero.
  double y(double value) const { return bottom - (value - range.low) / (range.high - range.low) * (bottom - top); }
};

// Writes the two values right-aligned, 3 units left of the axis. Adding 3 to y moves the baseline
// down so that the figures sit level with the value's height.
void value_labels(std::string& svg, const Scale& scale, double low, double high) {
  for (double v : {low, high}) {
    svg +=
        "<text class=\"strip-tick\" text-anchor=\"end\" x=\"" + std::to_string(static_cast<int>(left) - 3) + "\" y=\"";
    append_coordinate(svg, scale.y(v) + 3.0);
    svg += "\">" + short_number(v, 3) + "</text>";
  }
}

// Dots at page points as one path of zero-length strokes.
void dot_path(std::string& svg, const std::vector<Point>& at, const char* css_class) {
  // Without points no path is written, so there is no element with empty path data.
  if (at.empty()) return;
  svg += std::string("<path class=\"strip-dot ") + css_class + "\" d=\"";
  for (const Point& p : at) {
    svg += 'M';
    append_coordinate(svg, p.x);
    svg += ' ';
    append_coordinate(svg, p.y);
    // A zero-length stroke is painted only with a round or square line cap, so the strip-dot class
    // depends on one in the style sheet.
    svg += "h0";
  }
  svg += "\"/>";
}

// At most `most` characters of `text`, the last an ellipsis when it is cut;
// a UTF-8 letter is kept whole.
std::string shortened(const std::string& text, std::size_t most) {
  std::size_t characters = 0, cut = text.size();
  // Bytes of the form 10xxxxxx continue a UTF-8 letter and are not counted. The cut falls where
  // the last allowed character starts, which leaves room for the ellipsis: with a limit of 7,
  // "Treatment" becomes "Treatm" and the ellipsis, while "Control" stays whole.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters == most) cut = i;
  if (characters <= most) return text;
  return text.substr(0, cut) + "\u2026";
}

// The view box and the size use the same numbers, so a page unit is one CSS pixel unless a style
// changes it. The title is escaped here; the body is taken as finished markup.
std::string finished(double width, const std::string& title, const std::string& body) {
  const std::string w = std::to_string(static_cast<int>(width));
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"strip\" viewBox=\"0 0 " + w + " " +
         std::to_string(static_cast<int>(height)) + "\" width=\"" + w + "\" height=\"" +
         std::to_string(static_cast<int>(height)) + "\" role=\"img\"><title>" + escape_markup(title) + "</title>" +
         body + "</svg>";
}

}  // namespace

std::string strip_plot(const std::vector<LevelValues>& levels, const std::string& title) {
  std::vector<double> all;
  for (const LevelValues& l : levels) all.insert(all.end(), l.values.begin(), l.values.end());
  // All levels share one scale, so the columns can be compared. The range taken with 0.0 supplies
  // the numbers written at the side, the one with 0.08 the positions.
  const Range span = range_of(all, 0.0);
  const Scale scale{range_of(all, 0.08)};
  // Each level adds a column of 40 units: three levels make 30 + 120 + 4 = 154.
  const double width = left + column_width * static_cast<double>(levels.size()) + 4.0;
  std::string body = "<line class=\"strip-axis\" x1=\"" + std::to_string(static_cast<int>(left)) + "\" x2=\"" +
                     std::to_string(static_cast<int>(left)) + "\" y1=\"" + std::to_string(static_cast<int>(top)) +
                     "\" y2=\"" + std::to_string(static_cast<int>(bottom)) + "\"/>";
  value_labels(body, scale, span.low, span.high);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const double centre = left + column_width * (static_cast<double>(l) + 0.5);
    const std::vector<double>& values = levels[l].values;
    std::vector<Point> at;
    // Spread side by side within the column, in a fixed pattern: the same page every time.
    for (std::size_t k = 0; k < values.size(); ++k) {
      // Five places, 2.6 units apart, from -5.2 to 5.2 around the centre; the sixth value starts
      // again at the left. A single value stays in the middle. The index counts skipped values
      // too, so those leave their place empty.
      const double spread = values.size() > 1 ? (static_cast<double>(k % 5) - 2.0) * 2.6 : 0.0;
      if (std::isfinite(values[k])) at.push_back({centre + spread, scale.y(values[k])});
    }
    dot_path(body, at, levels[l].compared ? "compared" : "other");
    // The mean uses the same finite values as the dots.
    double sum = 0.0;
    int n = 0;
    for (double v : values)
      if (std::isfinite(v)) {
        sum += v;
        ++n;
      }
    // A level with no finite value gets no mean line, which also avoids 0 / 0, but keeps its
    // column and name.
    if (n > 0) {
      body += "<line class=\"strip-mean\" x1=\"";
      append_coordinate(body, centre - 9.0);
      body += "\" x2=\"";
      append_coordinate(body, centre + 9.0);
      body += "\" y1=\"";
      append_coordinate(body, scale.y(sum / n));
      body += "\" y2=\"";
      append_coordinate(body, scale.y(sum / n));
      body += "\"/>";
    }
    // Cut before escaping: the other way round, the cut could fall inside an entity such as &amp;
    // and break the markup.
    const std::string name = shortened(levels[l].name, 7);
    body += "<text class=\"strip-level" + std::string(levels[l].compared ? " compared" : "") +
            "\" text-anchor=\"middle\" x=\"";
    append_coordinate(body, centre);
    body += "\" y=\"" + std::to_string(static_cast<int>(height) - 4) + "\">" + escape_markup(name) + "</text>";
  }
  return finished(width, title, body);
}

std::string covariate_strip(const std::vector<Point>& points, const std::string& title) {
  std::vector<double> xs, ys;
  for (const Point& p : points) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  // Three ranges with different uses: x places the points and the line, x_span and span give the
  // numbers written along the edges.
  const Range x = range_of(xs, 0.06), x_span = range_of(xs, 0.0), span = range_of(ys, 0.0);
  const Scale scale{range_of(ys, 0.08)};
  constexpr double width = 124.0;
  // Maps x.low to 34 and x.high to 120, which leaves 4 units free beside the axis and at the right
  // edge.
  const auto page_x = [&](double v) { return left + 4.0 + (v - x.low) / (x.high - x.low) * (width - left - 8.0); };
  std::string body = "<line class=\"strip-axis\" x1=\"" + std::to_string(static_cast<int>(left)) + "\" x2=\"" +
                     std::to_string(static_cast<int>(left)) + "\" y1=\"" + std::to_string(static_cast<int>(top)) +
                     "\" y2=\"" + std::to_string(static_cast<int>(bottom)) + "\"/>";
  value_labels(body, scale, span.low, span.high);
  std::vector<Point> at;
  // Sums for the least-squares line, kept in data units; only the drawing goes through page_x and
  // scale.
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (const Point& p : points) {
    at.push_back({page_x(p.x), scale.y(p.y)});
    sx += p.x;
    sy += p.y;
    sxx += p.x * p.x;
    sxy += p.x * p.y;
  }
  dot_path(body, at, "compared");
  const double n = static_cast<double>(points.size());
  // This is zero when all x are equal, and then no line is drawn. For the points (1, 2) and (3, 6)
  // it is 2 * 10 - 4 * 4 = 4, the slope (2 * 20 - 4 * 8) / 4 = 2 and the intercept (8 - 2 * 4) / 2
  // = 0.
  const double denominator = n * sxx - sx * sx;
  if (n >= 2 && denominator > 0.0) {
    const double slope = (n * sxy - sx * sy) / denominator, intercept = (sy - slope * sx) / n;
    body += "<line class=\"strip-mean\" x1=\"";
    append_coordinate(body, page_x(x.low));
    body += "\" x2=\"";
    append_coordinate(body, page_x(x.high));
    body += "\" y1=\"";
    // The line spans the whole x range, where its ends can lie above or below the scale; clamping
    // keeps them between top and bottom.
    append_coordinate(body, std::clamp(scale.y(intercept + slope * x.low), top, bottom));
    body += "\" y2=\"";
    append_coordinate(body, std::clamp(scale.y(intercept + slope * x.high), top, bottom));
    body += "\"/>";
  }
  // The lowest x is written at the left, starting there, and the highest at the right, ending
  // there, on the same baseline as the level names of strip_plot.
  for (const bool low : {true, false}) {
    body += std::string("<text class=\"strip-level\" text-anchor=\"") + (low ? "start" : "end") + "\" x=\"";
    append_coordinate(body, low ? left + 2.0 : width - 2.0);
    body += "\" y=\"" + std::to_string(static_cast<int>(height) - 4) + "\">" +
            short_number(low ? x_span.low : x_span.high, 3) + "</text>";
  }
  return finished(width, title, body);
}

}  // namespace velix
