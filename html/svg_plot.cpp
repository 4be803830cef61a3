/*
 * Builds an SVG drawing as one growing string. The constructor fixes the plot area inside the
 * margins, px and py turn data values into page units, and the drawing methods append their
 * elements to a shared body, which finish wraps in the svg element. SVG paints in document order,
 * so the order of calls is the stacking order: a band drawn before axes lies under the grid. The
 * free functions work out the ranges and tick values.
 */
#include "html/svg_plot.h"

#include <algorithm>
#include <cmath>

#include "html/html_text.h"

namespace velix {
namespace {

constexpr double margin_left = 62.0, margin_right = 14.0, margin_top = 12.0, margin_bottom = 44.0;

// With `power_of_ten` the value is an exponent, so 3 stands for 1000. Otherwise whole values from
// 1000 up to 1e9 keep all their digits and the rest go through short_number.
std::string tick_text(double value, bool power_of_ten) {
  if (!power_of_ten && std::fabs(value) >= 1000.0 && std::fabs(value) < 1e9 && value == std::round(value))
    return std::to_string(static_cast<long long>(value));
  if (!power_of_ten) return short_number(std::fabs(value) < 1e-12 ? 0.0 : value, 4);
  return short_number(std::pow(10.0, value), 3);
}

// Whole powers of ten where the range holds at least two, else round ticks.
std::vector<double> decade_ticks(Range range) {
  std::vector<double> ticks;
  // A range of 0.3 to 2.7 gives 1 and 2; 0.2 to 1.4 gives 1 alone and falls back to ticks_in,
  // whose ticks are then fractional exponents.
  for (double t = std::ceil(range.low); t <= range.high; t += 1.0) ticks.push_back(t);
  return ticks.size() >= 2 ? ticks : ticks_in(range);
}

}  // namespace

Range range_of(const std::vector<double>& values, double pad) {
  // The limits start inverted so that the first finite value sets both; if there is none, low
  // stays above high and the result is 0 to 1.
  Range r{INFINITY, -INFINITY};
  for (double v : values)
    if (std::isfinite(v)) {
      r.low = std::min(r.low, v);
      r.high = std::max(r.high, v);
    }
  if (!(r.low <= r.high)) return {0.0, 1.0};
  // Equal values leave a span of 0, by which px and py would divide.
  if (r.high - r.low <= 0.0) return {r.low - 0.5, r.high + 0.5};
  const double extra = (r.high - r.low) * pad;
  return {r.low - extra, r.high + extra};
}

std::vector<double> ticks_in(Range range, int wanted) {
  const double span = range.high - range.low;
  // For 0 to 100 and 6 wanted, rough is 16.7 and magnitude 10; the first of 10, 20, 50 and 100
  // that reaches it is 20, so the ticks are 0, 20 and on to 100. The range needs low below high,
  // as the logarithm is taken of its span.
  const double rough = span / std::max(wanted, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (magnitude * factor >= rough) {
      step = magnitude * factor;
      break;
    }
  std::vector<double> ticks;
  // The slack of a billionth of a step keeps a last tick that rounding has pushed just past the
  // upper limit.
  for (double t = std::ceil(range.low / step) * step; t <= range.high + step * 1e-9; t += step) ticks.push_back(t);
  return ticks;
}

SvgPlot::SvgPlot(double width, double height, Range x, Range y)
    : width_(width),
      height_(height),
      left_(margin_left),
      right_(width - margin_right),
      top_(margin_top),
      bottom_(height - margin_bottom),
      x_(x),
      y_(y) {}

double SvgPlot::px(double x) const { return left_ + (x - x_.low) / (x_.high - x_.low) * (right_ - left_); }
// Page y grows downwards, so the low end of the range sits at the bottom edge.
double SvgPlot::py(double y) const { return bottom_ - (y - y_.low) / (y_.high - y_.low) * (bottom_ - top_); }

void SvgPlot::axes(std::string_view x_label, std::string_view y_label, bool log_x) {
  std::string& b = body_;
  b += "<g class=\"axes\">";
  for (double t : log_x ? decade_ticks(x_) : ticks_in(x_)) {
    b += "<line class=\"grid\" x1=\"";
    append_coordinate(b, px(t));
    b += "\" x2=\"";
    append_coordinate(b, px(t));
    b += "\" y1=\"" + std::to_string(static_cast<int>(top_)) + "\" y2=\"" +
         std::to_string(static_cast<int>(bottom_) + 4) + "\"/><text class=\"tick\" text-anchor=\"middle\" x=\"";
    append_coordinate(b, px(t));
    b += "\" y=\"" + std::to_string(static_cast<int>(bottom_) + 16) + "\">" + tick_text(t, log_x) + "</text>";
  }
  for (double t : ticks_in(y_, 5)) {
    b += "<line class=\"grid\" x1=\"" + std::to_string(static_cast<int>(left_) - 4) + "\" x2=\"" +
         std::to_string(static_cast<int>(right_)) + "\" y1=\"";
    append_coordinate(b, py(t));
    b += "\" y2=\"";
    append_coordinate(b, py(t));
    b += "\"/><text class=\"tick\" text-anchor=\"end\" x=\"" + std::to_string(static_cast<int>(left_) - 7) + "\" y=\"";
    append_coordinate(b, py(t) + 4.0);
    b += "\">" + tick_text(t, false) + "</text>";
  }
  b += "<rect class=\"frame\" x=\"" + std::to_string(static_cast<int>(left_)) + "\" y=\"" +
       std::to_string(static_cast<int>(top_)) + "\" width=\"" + std::to_string(static_cast<int>(right_ - left_)) +
       "\" height=\"" + std::to_string(static_cast<int>(bottom_ - top_)) + "\"/>";
  b += "<text class=\"axis-label\" text-anchor=\"middle\" x=\"";
  append_coordinate(b, (left_ + right_) / 2.0);
  b += "\" y=\"" + std::to_string(static_cast<int>(height_) - 8) + "\">" + escape_markup(x_label) + "</text>";
  b += "<text class=\"axis-label\" text-anchor=\"middle\" transform=\"translate(14 ";
  append_coordinate(b, (top_ + bottom_) / 2.0);
  b += ") rotate(-90)\">" + escape_markup(y_label) + "</text></g>";
}

void SvgPlot::dots(const std::vector<Point>& points, std::string_view css_class) {
  // Whole page units, in x then y order, each a move relative to the one
  // before: a few bytes a dot, and a dot is several units wide.
  std::vector<std::pair<long, long>> at;
  at.reserve(points.size());
  // Points outside the ranges are moved to the nearest edge of the plot area, so outliers show on
  // the frame.
  for (const Point& p : points)
    if (std::isfinite(p.x) && std::isfinite(p.y))
      at.emplace_back(std::lround(std::clamp(px(p.x), left_, right_)), std::lround(std::clamp(py(p.y), top_, bottom_)));
  if (at.empty()) return;
  // Sorting puts neighbours close together, which keeps the relative moves short, and makes dx
  // zero or more.
  std::sort(at.begin(), at.end());
  body_ += "<path class=\"dots ";
  body_ += css_class;
  body_ += "\" d=\"M" + std::to_string(at[0].first) + " " + std::to_string(at[0].second) + "h0";
  for (std::size_t i = 1; i < at.size(); ++i) {
    const long dx = at[i].first - at[i - 1].first, dy = at[i].second - at[i - 1].second;
    // A minus sign already separates the two numbers: going from 10,20 to 12,17 writes m2-3h0,
    // while going to 12,25 writes m2 5h0. The h0 leaves the pen in place, so the next move starts
    // from this dot.
    body_ += 'm' + std::to_string(dx) + (dy < 0 ? "" : " ") + std::to_string(dy) + "h0";
  }
  body_ += "\"/>";
}

void SvgPlot::line(const std::vector<Point>& points, std::string_view css_class) {
  if (points.empty()) return;
  body_ += "<polyline class=\"";
  body_ += css_class;
  body_ += "\" points=\"";
  for (const Point& p : points) {
    append_coordinate(body_, px(p.x));
    body_ += ',';
    append_coordinate(body_, py(p.y));
    body_ += ' ';
  }
  // The blank after the last point turns into the closing quote.
  body_.back() = '"';
  body_ += "/>";
}

void SvgPlot::rectangle(Point a, Point b, std::string_view css_class) {
  // The corners may come in any order: SVG allows no negative width or height.
  const double x = std::min(px(a.x), px(b.x)), y = std::min(py(a.y), py(b.y));
  body_ += "<rect class=\"";
  body_ += css_class;
  body_ += "\" x=\"";
  append_coordinate(body_, x);
  body_ += "\" y=\"";
  append_coordinate(body_, y);
  body_ += "\" width=\"";
  append_coordinate(body_, std::fabs(px(b.x) - px(a.x)));
  body_ += "\" height=\"";
  append_coordinate(body_, std::fabs(py(b.y) - py(a.y)));
  body_ += "\"/>";
}

void SvgPlot::band(double x_from, double x_to, std::string_view css_class) {
  rectangle({x_from, y_.low}, {x_to, y_.high}, css_class);
}

void SvgPlot::label(Point at, double dx, double dy, std::string_view text, std::string_view css_class) {
  body_ += "<text class=\"";
  body_ += css_class;
  body_ += "\" x=\"";
  // The anchor is clamped before the offset is added, so a label can lie outside the plot area by
  // that offset.
  append_coordinate(body_, std::clamp(px(at.x), left_, right_) + dx);
  body_ += "\" y=\"";
  append_coordinate(body_, std::clamp(py(at.y), top_, bottom_) + dy);
  body_ += "\">" + escape_markup(text) + "</text>";
}

std::string SvgPlot::finish(std::string_view title) const {
  const std::string w = std::to_string(static_cast<int>(width_)), h = std::to_string(static_cast<int>(height_));
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w +
         "\" height=\"" + h + "\" role=\"img\"><title>" + escape_markup(title) + "</title>" + body_ + "</svg>";
}

}  // namespace velix
