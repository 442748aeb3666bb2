// Scripted touches: the --tap= and --hold= forms, their frames and points,
// and the order of the queue, from the rows in touch_script_rows.h.

#include <cmath>

#include <gtest/gtest.h>

#include "touch_script_rows.h"
#include "uikit/touch.h"

namespace zuk::run {
namespace {

using Touches = std::vector<ScriptedTouch>;

// NaN matches NaN: the script keeps what it was given.
bool same_coordinate(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void expect_touches(const Touches& got, const Touches& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].frame, want[i].frame);
    EXPECT_EQ(got[i].finger, want[i].finger);
    EXPECT_EQ(got[i].phase, want[i].phase);
    EXPECT_TRUE(same_coordinate(got[i].x, want[i].x)) << got[i].x << " vs " << want[i].x;
    EXPECT_TRUE(same_coordinate(got[i].y, want[i].y)) << got[i].y << " vs " << want[i].y;
  }
}

TEST(TouchScript, EachFormGivesItsTimedFingerChanges) {
  for (const test::TouchScriptRow& row : test::touch_script_rows()) {
    SCOPED_TRACE(row.name);
    expect_touches(parse_touch_script(row.args), row.want);
  }
}

TEST(TouchScript, ArgumentsOfAnotherFormAreSkipped) {
  for (const std::string& arg : test::skipped_touch_arguments()) {
    SCOPED_TRACE(arg);
    EXPECT_TRUE(parse_touch_script({arg}).empty());
  }
}

}  // namespace
}  // namespace zuk::run
