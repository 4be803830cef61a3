// One plot of the report as an inline SVG: a frame with axes, ticks and
// labels, a mapping from data to page coordinates, and the marks drawn on it.
// Every mark is a class of the page's style sheet, so the page decides the
// colours and the plot only the geometry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velix {

struct Range {
  double low = 0.0, high = 1.0;
};

// The range of `values` (finite ones), widened by `pad` of its span on both
// sides; a span of 0 is widened to 1.
Range range_of(const std::vector<double>& values, double pad = 0.04);

// Round tick positions inside `range`, about `wanted` of them.
std::vector<double> ticks_in(Range range, int wanted = 6);

struct Point {
  double x, y;
};

class SvgPlot {
 public:
  // A plot of `width` x `height` page units showing `x` by `y`.
  SvgPlot(double width, double height, Range x, Range y);

  double px(double x) const;
  double py(double y) const;
  double left() const { return left_; }
  double right() const { return right_; }
  double top() const { return top_; }
  double bottom() const { return bottom_; }

  // Ticks and labels of both axes; `log_x` labels the x ticks as powers of 10
  // (the x values are then log10 of the quantity).
  void axes(std::string_view x_label, std::string_view y_label, bool log_x = false);

  // Dots at `points` as one path of zero-length strokes (class `dots CLASS`),
  // one subpath per point ("M x y" for the first, "m dx dy" for the others),
  // clipped to the plot area; points that are not finite are left out.
  void dots(const std::vector<Point>& points, std::string_view css_class);
  // A line through `points` in order.
  void line(const std::vector<Point>& points, std::string_view css_class);
  // The full height of the plot between two x values, shaded.
  void band(double x_from, double x_to, std::string_view css_class);
  // A rectangle between two data corners.
  void rectangle(Point a, Point b, std::string_view css_class);
  // Text at a data point, offset by (dx, dy) page units; escaped here.
  void label(Point at, double dx, double dy, std::string_view text, std::string_view css_class);
  // Any element in page coordinates, as written.
  void raw(std::string_view element) { body_ += element; }

  // The finished <svg> element; `title` becomes its accessible name.
  std::string finish(std::string_view title) const;

 private:
  double width_, height_;
  double left_, right_, top_, bottom_;
  Range x_, y_;
  std::string body_;
};

}  // namespace velix
