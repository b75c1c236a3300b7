/*
 * Drives TORB2DRenderPath::AddRoundRect through TRecordingPath, which logs each arc, line,
 * rectangle and figure step as text, and compares the log with the expected outline. The tests pin
 * down three behaviours: radii are limited to a third of each side, a rectangle without a usable
 * radius or height falls back to a plain rectangle, and the figure is still closed when a step
 * throws.
 */
#include "ORB.Graphics.Ex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A path that writes down what it is asked to add, so that the shape AddRoundRect builds
// can be read back step by step.
class TRecordingPath : public TORB2DRenderPath {
public:
    TRecordingPath() : TORB2DRenderPath(nullptr) {}
    void AddArc(float cx, float cy, float rx, float ry, float start, float sweep) override {
        Log("arc", {cx, cy, rx, ry, start, sweep});
    }
    void AddLine(float x1, float y1, float x2, float y2) override {
        // FailOnLine counts from 1, and 0 never throws. With 2, the first side and its corner are
        // logged before the second line is refused.
        if (FailOnLine && ++FLines == FailOnLine) throw Exception(L"line refused");
        Log("line", {x1, y1, x2, y2});
    }
    void AddRect(const TRectF &r) override { Log("rect", {r.Left, r.Top, r.Right, r.Bottom}); }
    void FigureClose() override { Steps.push_back("close"); }
    void FigureStart() override { Steps.push_back("start"); }

    std::vector<std::string> Steps;
    int FailOnLine = 0;

private:
    void Log(const char *what, std::initializer_list<float> values) {
        std::ostringstream line;
        line << what;
        for (float v : values) line << ' ' << v;
        Steps.push_back(line.str());
    }
    int FLines = 0;
};

} // namespace

TEST(RenderPath, RoundRectLimitsTheRadiiToAThirdOfTheSides) {
    TRecordingPath path;
    // For 30 x 12, a third of the sides is 10 and 4, so rx stays 10 and ry drops to 4. Each side
    // then runs between its corner arcs, for example from 10 to 20 along the top.
    path.AddRoundRect(TRectF{0, 0, 30, 12}, 10, 10);
    const std::vector<std::string> expected = {
        "start",
        "line 10 0 20 0",
        "arc 20 4 10 4 270 90",
        "line 30 4 30 8",
        "arc 20 8 10 4 0 90",
        "line 20 12 10 12",
        "arc 10 8 10 4 90 90",
        "line 0 8 0 4",
        "arc 10 4 10 4 180 90",
        "close",
    };
    EXPECT_EQ(path.Steps, expected);
}

TEST(RenderPath, RoundRectWithoutRadiusIsARectangle) {
    struct Case {
        float rx, ry;
    };
    // Zero, negative and tiny radii on either axis all count as no radius.
    const Case cases[] = {{0, 5}, {5, 0}, {-3, 5}, {5, 0.00001f}, {0.00005f, 0.00005f}};
    for (const Case &c : cases) {
        TRecordingPath path;
        path.AddRoundRect(TRectF{1, 2, 31, 22}, c.rx, c.ry);
        EXPECT_EQ(path.Steps, std::vector<std::string>{"rect 1 2 31 22"}) << c.rx << " " << c.ry;
    }
    // A flat rectangle has no room for a corner either.
    TRecordingPath flat;
    flat.AddRoundRect(TRectF{0, 0, 30, 0}, 4, 4);
    EXPECT_EQ(flat.Steps, std::vector<std::string>{"rect 0 0 30 0"});
}

TEST(RenderPath, RoundRectClosesItsFigureWhenAStepFails) {
    TRecordingPath path;
    path.FailOnLine = 2;
    EXPECT_THROW(path.AddRoundRect(TRectF{0, 0, 30, 30}, 5, 5), Exception);
    ASSERT_FALSE(path.Steps.empty());
    EXPECT_EQ(path.Steps.front(), "start");
    // The figure must still be closed after the exception has passed out.
    EXPECT_EQ(path.Steps.back(), "close");
}
