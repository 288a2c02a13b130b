// A small writer of SVG documents: shapes and text with their attributes,
// collected into one string. Text is escaped; attributes are the caller's.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirel::trainer {

class SvgWriter {
public:
    SvgWriter(int width, int height);

    // `attributes` is inserted as written, e.g. R"(stroke="#333")".
    void rect(double x, double y, double width, double height, std::string_view attributes);
    void line(double x1, double y1, double x2, double y2, std::string_view attributes);
    void polyline(const std::vector<std::pair<double, double>>& points, std::string_view attributes);
    void circle(double cx, double cy, double r, std::string_view attributes);
    void text(double x, double y, std::string_view content, std::string_view attributes);
    void beginGroup(std::string_view attributes);
    void endGroup();

    // The whole document, closed.
    std::string finish();

private:
    std::string out_;
};

// `text` with &, <, >, " and ' written as entities.
std::string escapeXml(std::string_view text);

}  // namespace mirel::trainer
