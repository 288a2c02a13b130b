/*
 * Turns the rows of a training curve into series of points and draws them as one wide panel, or as
 * two side by side when there are held-out scores. Each panel finds the range of its data, has
 * niceAxis widen it to round ticks, and maps values to pixels through those axes. Elements are
 * written back to front, grid first, then curves, then legend, because later SVG elements cover
 * earlier ones.
 */
#include "trainer/training_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "trainer/svg_writer.h"

namespace mirel::trainer {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 500;

// Points are in data units, such as seconds and log-likelihood; drawPanel converts them to pixels.
struct Series {
    const char* name;
    const char* className;  // the class of its points, for style and for tests
    const char* colour;
    std::vector<std::pair<double, double>> points;
};

// The plot area of a panel, in pixels.
struct Area {
    // Pixel y grows downwards, so top is smaller than bottom.
    double left, top, right, bottom;
};

// A tick value with as many decimals as the step needs.
std::string tickLabel(double value, double step) {
    // A step of 0.05 has a log10 of about -1.3, floored to -2, hence 2 decimals; a step of 20
    // gives -1, raised to 0. The 1e-9 keeps a step such as 0.001 from gaining a decimal through
    // rounding in the logarithm.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char buffer[48];
    // A tick meant to be zero can come out as a tiny remainder, which would print as "-0.0"; it is
    // set to 0 first.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value) < step * 1e-9 ? 0.0 : value);
    return buffer;
}

// Needs at least one series, since the legend's position subtracts 1 from the unsigned count; a
// series may have no points.
void drawPanel(SvgWriter& svg, const Area& area, const char* title, const char* xLabel, const char* yLabel,
               const std::vector<Series>& series) {
    double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
    for (const Series& s : series) {
        for (const auto& [x, y] : s.points) {
            xLow = std::min(xLow, x), xHigh = std::max(xHigh, x);
            yLow = std::min(yLow, y), yHigh = std::max(yHigh, y);
        }
    }
    // Seconds and cycles are counted from 0.
    xLow = 0;
    // Covers a panel without points and one whose points all lie at 0.
    if (!(xHigh > 0)) xHigh = 1;
    // Without points the limits are still infinite and reversed, so the range becomes 0 to 1.
    if (!(yLow <= yHigh)) yLow = 0, yHigh = 1;
    const Axis xAxis = niceAxis(xLow, xHigh);
    const Axis yAxis = niceAxis(yLow, yHigh);
    // On an axis from 0 to 10 in an area from 85 to 780, x = 5 lands at 85 + 0.5 * 695 = 432.5.
    // niceAxis returns high above low, so the divisor is not zero.
    auto px = [&](double x) { return area.left + (x - xAxis.low) / (xAxis.high - xAxis.low) * (area.right - area.left); };
    // Measured up from the bottom edge, so that larger values appear higher.
    auto py = [&](double y) { return area.bottom - (y - yAxis.low) / (yAxis.high - yAxis.low) * (area.bottom - area.top); };

    const double middle = (area.left + area.right) / 2;
    svg.text(middle, area.top - 14, title, R"(text-anchor="middle" font-size="15" font-weight="bold")");
    svg.rect(area.left, area.top, area.right - area.left, area.bottom - area.top, R"(fill="none" stroke="#444")");
    // Ticks are counted as whole numbers, so adding the step repeatedly cannot build up error or
    // lose the last one: 0 to 10 by 2 gives 5 intervals and six ticks.
    const long xTicks = std::lround((xAxis.high - xAxis.low) / xAxis.step);
    for (long i = 0; i <= xTicks; ++i) {
        const double value = xAxis.low + static_cast<double>(i) * xAxis.step;
        const double x = px(value);
        svg.line(x, area.top, x, area.bottom, R"(stroke="#ddd")");
        svg.line(x, area.bottom, x, area.bottom + 5, R"(stroke="#444")");
        svg.text(x, area.bottom + 19, tickLabel(value, xAxis.step), R"(text-anchor="middle")");
    }
    const long yTicks = std::lround((yAxis.high - yAxis.low) / yAxis.step);
    std::size_t widestLabel = 0;
    for (long i = 0; i <= yTicks; ++i) {
        const double value = yAxis.low + static_cast<double>(i) * yAxis.step;
        const double y = py(value);
        svg.line(area.left, y, area.right, y, R"(stroke="#ddd")");
        svg.line(area.left - 5, y, area.left, y, R"(stroke="#444")");
        const std::string label = tickLabel(value, yAxis.step);
        widestLabel = std::max(widestLabel, label.size());
        svg.text(area.left - 8, y + 4, label, R"(text-anchor="end")");
    }
    svg.text(middle, area.bottom + 40, xLabel, R"(text-anchor="middle" font-size="13")");
    // About 7 pixels per character of the widest tick label.
    const double yLabelX = area.left - 22 - 7.0 * static_cast<double>(widestLabel), yLabelY = (area.top + area.bottom) / 2;
    char rotate[96];
    // Turns the label about its own anchor point, so it stays in place. The raw string needs the
    // delimiter `svg` because its text contains a parenthesis followed by a quote, which would end
    // a plain one.
    std::snprintf(rotate, sizeof rotate, R"svg(text-anchor="middle" font-size="13" transform="rotate(-90 %.2f %.2f)")svg",
                  yLabelX, yLabelY);
    svg.text(yLabelX, yLabelY, yLabel, rotate);

    for (const Series& s : series) {
        std::vector<std::pair<double, double>> pixels;
        for (const auto& [x, y] : s.points) pixels.emplace_back(px(x), py(y));
        const std::string stroke = std::string("stroke=\"") + s.colour + "\" stroke-width=\"2\"";
        svg.polyline(pixels, stroke);
        svg.beginGroup(std::string("class=\"") + s.className + "\" fill=\"" + s.colour + "\"");
        for (const auto& [x, y] : pixels) svg.circle(x, y, 3, "");
        svg.endGroup();
    }
    // The legend, in the lower right corner of the plot area, where rising
    // curves leave room.
    double y = area.bottom - 12 - 18.0 * static_cast<double>(series.size() - 1);
    for (const Series& s : series) {
        const double x = area.right - 130;
        svg.rect(x - 6, y - 12, 130, 18, R"(fill="white" fill-opacity="0.85")");
        svg.line(x, y - 4, x + 22, y - 4, std::string("stroke=\"") + s.colour + "\" stroke-width=\"2\"");
        svg.circle(x + 11, y - 4, 3, std::string("fill=\"") + s.colour + "\"");
        svg.text(x + 28, y, s.name, "");
        y += 18;
    }
}

}  // namespace

Axis niceAxis(double low, double high) {
    // A flat range would give a step of 0: -200 to -200 becomes -210 to -190, and values near 0
    // get at least 0.5 on either side.
    if (!(high > low)) {
        const double half = std::max(std::fabs(low) * 0.05, 0.5);
        low -= half;
        high += half;
    }
    const double raw = (high - low) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    // Rounds a fifth of the range to 1, 2, 5 or 10 times a power of ten: 0 to 37 gives 7.4, so the
    // step is 10 and the axis runs from 0 to 40.
    const double step = (fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10) * magnitude;
    // A tolerance keeps a value on a tick from spilling into the next step.
    Axis axis;
    axis.step = step;
    // In doubles 0.3 / 0.1 falls just below 3, and a bare floor would start the axis at 0.2.
    axis.low = std::floor(low / step + 1e-9) * step;
    axis.high = std::ceil(high / step - 1e-9) * step;
    if (!(axis.high > axis.low)) axis.high = axis.low + step;
    return axis;
}

std::string trainingPlot(const TrainingCurve& curve) {
    SvgWriter svg(kWidth, kHeight);
    svg.rect(0, 0, kWidth, kHeight, R"(fill="white")");
    Series objective{"log-likelihood", "objective", "#2a7f3f", {}};
    Series accuracy{"token accuracy", "accuracy", "#1f5fbf", {}};
    Series chunkF1{"chunk F1", "chunk-f1", "#d9661f", {}};
    for (const CurveRow& row : curve.rows()) {
        objective.points.emplace_back(row.elapsedSeconds, row.logLikelihood);
        // Cycles without a score add no point, so the line joins the neighbouring ones rather than
        // dropping to 0.
        if (row.accuracy) accuracy.points.emplace_back(row.cycle, *row.accuracy);
        if (row.chunkF1) chunkF1.points.emplace_back(row.cycle, *row.chunkF1);
    }
    if (!curve.heldOut()) {
        drawPanel(svg, {85, 50, 780, 420}, "Training objective", "elapsed seconds", "penalised log-likelihood",
                  {objective});
        return svg.finish();
    }
    // The gap from 380 to 485 holds the right panel's tick labels and axis title.
    drawPanel(svg, {85, 50, 380, 420}, "Training objective", "elapsed seconds", "penalised log-likelihood",
              {objective});
    std::vector<Series> scores = {accuracy};
    if (curve.chunks()) scores.push_back(chunkF1);
    drawPanel(svg, {485, 50, 780, 420}, "Held-out scores", "cycle", "percent", scores);
    return svg.finish();
}

}  // namespace mirel::trainer
