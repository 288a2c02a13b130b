/*
 * Appends markup for each shape to one growing string, which the constructor begins with the
 * opening svg tag. Elements stay in call order, so a later shape is painted over an earlier one.
 * Each beginGroup needs its own endGroup before finish, since nothing here counts open groups.
 */
#include "trainer/svg_writer.h"

#include <cstdio>

namespace mirel::trainer {

namespace {

// Coordinates with two decimals: exact enough for a screen, short to read.
std::string number(double value) {
    // Two decimals round the value: 3.14159 gives 3.14, and 2 gives 2.00.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b becomes
// a&lt;b. Other bytes, UTF-8 sequences included, pass through unchanged.
std::string escapeXml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// The viewBox repeats the pixel size, so one unit of the coordinates given later is one pixel at
// the natural size.
SvgWriter::SvgWriter(int width, int height) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
}

void SvgWriter::rect(double x, double y, double width, double height, std::string_view attributes) {
    out_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" +
            number(height) + "\" " + std::string(attributes) + "/>\n";
}

void SvgWriter::line(double x1, double y1, double x2, double y2, std::string_view attributes) {
    out_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
            number(y2) + "\" " + std::string(attributes) + "/>\n";
}

void SvgWriter::polyline(const std::vector<std::pair<double, double>>& points, std::string_view attributes) {
    out_ += "<polyline points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The space goes before every point but the first: (1,2) and (3,4) give "1.00,2.00
        // 3.00,4.00".
        if (i > 0) out_ += ' ';
        out_ += number(points[i].first) + "," + number(points[i].second);
    }
    out_ += "\" fill=\"none\" " + std::string(attributes) + "/>\n";
}

void SvgWriter::circle(double cx, double cy, double r, std::string_view attributes) {
    out_ += "<circle cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\" r=\"" + number(r) + "\" " +
            std::string(attributes) + "/>\n";
}

void SvgWriter::text(double x, double y, std::string_view content, std::string_view attributes) {
    out_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + std::string(attributes) + ">" +
            escapeXml(content) + "</text>\n";
}

void SvgWriter::beginGroup(std::string_view attributes) { out_ += "<g " + std::string(attributes) + ">\n"; }

void SvgWriter::endGroup() { out_ += "</g>\n"; }

// Returns a closed copy and leaves out_ open, so shapes can still be added and finish called
// again.
std::string SvgWriter::finish() { return out_ + "</svg>\n"; }

}  // namespace mirel::trainer
