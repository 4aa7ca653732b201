// Baskets that have stood still for a while, set going again by each kind of event that can
// do so. Every case runs the engine beside the literal reference tick at a steady interval
// until the basket has stood still for many ticks (whatever the engine remembers of why it is
// held has settled), makes its change, and runs on: the two must agree after every tick, and
// the basket must then do what the reference shows it doing (move, or begin a wait).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "motion/Geometry.h"
#include "tests/motion/EngineTwin.h"
#include "tests/support/SimulationDriver.h"

namespace kelo {
namespace {

using test::AppendBasket;
using test::EngineTwin;
using test::MakeBasket;
using test::MakeLine;

struct WakeCase {
  const char* name;
  std::function<void(Scene&)> build;
  int standing;           // the basket that must stand still, then wake
  uint32_t interval;     // ms, until the change
  int ticksBefore;       // ticks before the change
  std::function<void(EngineTwin&)> change;  // between two ticks; none when the wake-up comes by itself
  uint32_t intervalAfter;
  int ticksAfter;
  // Whether the standing basket went again, judged on the reference; by default: it moved.
  std::function<bool(const Basket& atChange, const Basket& now)> woke;
};

void PrintTo(const WakeCase& c, std::ostream* out) { *out << c.name; }

bool Moved(const Basket& atChange, const Basket& now) { return !test::SameBits(atChange.position, now.position); }

ConveyorLine WithPause(ConveyorLine line, const Point3& point, double seconds) {
  line.pausePosition = point;
  line.pauseTime = seconds;
  return line;
}

ConveyorLine Stopped(ConveyorLine line) {
  line.active = line.running = 0;
  return line;
}

ConveyorLine OnlyOne(ConveyorLine line) {
  line.onlyOne = 1;
  return line;
}

// A line along x; an obstacle beside it (off the line, so nothing moves it) that a basket
// coming along the line runs into: the basket stops between 4.55 and 4.6.
void LineWithObstacle(Scene& scene, bool obstacleFirst) {
  scene.lines.push_back(MakeLine({0, 0, 0}, {10, 0, 0}, 1.0));
  const Basket obstacle = MakeBasket({5, 0.3, 0}, 0.4, 1);
  const Basket coming = MakeBasket({4.02, 0, 0}, 0.4, 2);
  AppendBasket(scene, obstacleFirst ? obstacle : coming);
  AppendBasket(scene, obstacleFirst ? coming : obstacle);
}

// A basket waiting 5 s at a pause point and one queued behind it, in either list order.
void QueueBehindPause(Scene& scene, bool waitingFirst) {
  scene.lines.push_back(WithPause(MakeLine({0, 0, 0}, {10, 0, 0}, 1.0), {5, 0, 0}, 5.0));
  const Basket waiting = MakeBasket({4.95, 0, 0}, 0.4, 1);
  const Basket queued = MakeBasket({4.0, 0, 0}, 0.4, 2);
  AppendBasket(scene, waitingFirst ? waiting : queued);
  AppendBasket(scene, waitingFirst ? queued : waiting);
}

// A basket held in front of gated line B while B is occupied: by a basket waiting 3 s at B's
// pause point before it leaves over C, or, when B is stopped, for good (standing far enough
// up B not to be in the held basket's way).
void GateAhead(Scene& scene, bool bRuns, bool occupantFirst = true) {
  scene.lines.push_back(MakeLine({0, 0, 0}, {10, 0, 0}, 1.0));
  ConveyorLine b = OnlyOne(WithPause(MakeLine({10, 0, 0}, {10, 2, 0}, 2.0), {10, 1, 0}, 3.0));
  scene.lines.push_back(bRuns ? b : Stopped(b));
  scene.lines.push_back(MakeLine({10, 2, 0}, {20, 2, 0}, 2.0));
  const Basket occupant = MakeBasket({10, bRuns ? 0.6 : 1.5, 0}, 1.0, 1);
  const Basket held = MakeBasket({8.5, 0, 0}, 1.0, 2);
  AppendBasket(scene, occupantFirst ? occupant : held);
  AppendBasket(scene, occupantFirst ? held : occupant);
}

// Small baskets in a row off every line, standing for good: they make the grid's cells small,
// so that wake-ups which a coarse grid would bring about by chance must come from their cause.
void Crowd(Scene& scene) {
  for (int k = 0; k < 300; ++k) AppendBasket(scene, MakeBasket({0.2 + 0.02 * k, 1.0, 0}, 0.05, 100 + k));
}

const WakeCase kCases[] = {
    {"blocker_earlier_in_the_list_leaves_its_pause_point", [](Scene& s) { QueueBehindPause(s, true); }, 1, 10, 300,
     nullptr, 10, 400, Moved},
    // The blocker leaves after the queued basket's turn: the queued one moves a tick later.
    {"blocker_later_in_the_list_leaves_its_pause_point", [](Scene& s) { QueueBehindPause(s, false); }, 0, 10, 300,
     nullptr, 10, 400, Moved},
    {"blocker_put_elsewhere", [](Scene& s) { LineWithObstacle(s, true); }, 1, 10, 80,
     [](EngineTwin& t) { t.Change([](Scene& s) { s.baskets[0].position = {8, 0.3, 0}; }); }, 10, 5, Moved},
    {"blocker_resized", [](Scene& s) { LineWithObstacle(s, false); }, 0, 10, 80,
     [](EngineTwin& t) { t.Change([](Scene& s) { s.baskets[1].size = 0.05; }); }, 10, 5, Moved},
    {"blocker_given_the_same_id", [](Scene& s) { LineWithObstacle(s, true); }, 1, 10, 80,
     [](EngineTwin& t) { t.Change([](Scene& s) { s.baskets[0].id = 2; }); }, 10, 5, Moved},
    {"baskets_reset_without_the_blocker", [](Scene& s) { LineWithObstacle(s, false); }, 0, 10, 80,
     [](EngineTwin& t) {
       t.Change([](Scene& s) {
         s.baskets.resize(1);
         s.lastDrawn.resize(1);
       });
     },
     10, 5, Moved},
    {"shorter_interval_fits_the_gap", [](Scene& s) { LineWithObstacle(s, true); }, 1, 50, 40, nullptr, 10, 5, Moved},
    {"line_switched_on",
     [](Scene& s) {
       s.lines.push_back(Stopped(MakeLine({0, 0, 0}, {10, 0, 0}, 1.0)));
       AppendBasket(s, MakeBasket({1, 0, 0}, 0.4, 1));
     },
     0, 10, 20, [](EngineTwin& t) { t.Change([](Scene& s) { s.lines[0].running = 1; }); }, 10, 5, Moved},
    {"speed_set", [](Scene& s) {
       s.lines.push_back(MakeLine({0, 0, 0}, {10, 0, 0}, 0.0));
       AppendBasket(s, MakeBasket({1, 0, 0}, 0.4, 1));
     },
     0, 10, 20, [](EngineTwin& t) { t.Change([](Scene& s) { s.lines[0].speed = 1.0; }); }, 10, 5, Moved},
    {"dead_end_extended",
     [](Scene& s) {
       s.lines.push_back(MakeLine({0, 0, 0}, {5, 0, 0}, 1.0));
       AppendBasket(s, MakeBasket({4.5, 0, 0}, 0.4, 1));
     },
     0, 10, 80, [](EngineTwin& t) { t.Change([](Scene& s) { s.lines[0].end = {10, 0, 0}; }); }, 10, 5, Moved},
    {"lines_replaced",
     [](Scene& s) {
       s.lines.push_back(MakeLine({0, 0, 0}, {5, 0, 0}, 1.0));
       AppendBasket(s, MakeBasket({4.5, 0, 0}, 0.4, 1));
     },
     0, 10, 80,
     [](EngineTwin& t) {
       const std::vector<ConveyorLine> lines{MakeLine({0, 0, 0}, {2, 2, 0}, 1.0), MakeLine({5, 0, 0}, {5, 9, 0}, 1.0)};
       t.Change([&](Scene& s) { s.lines = lines; });
     },
     10, 5, Moved},
    // The next line empties when the basket on it has waited and left: its steps near B's end
    // wake the basket held in front of B.
    {"gate_opens", [](Scene& s) { GateAhead(s, true); }, 1, 10, 300, nullptr, 10, 400, Moved},
    {"gate_made_not_only_one", [](Scene& s) { GateAhead(s, false); }, 1, 10, 300,
     [](EngineTwin& t) { t.Change([](Scene& s) { s.lines[1].onlyOne = 0; }); }, 10, 5, Moved},
    // A small basket added at the held basket's point (with its id, so it is no obstacle) is
    // the basket the gating measures from then on, and it is far from the end.
    {"basket_added_at_a_held_point",
     [](Scene& s) {
       GateAhead(s, false);
       Crowd(s);
     },
     1, 10, 300,
     [](EngineTwin& t) {
       Basket small = t.reference().baskets[1];
       small.size = 0.05;
       t.Change([&](Scene& s) { AppendBasket(s, small); });
     },
     10, 5, Moved},
    {"occupant_of_the_next_line_put_elsewhere", [](Scene& s) { GateAhead(s, false); }, 1, 10, 300,
     [](EngineTwin& t) { t.Change([](Scene& s) { s.baskets[0].position = {30, 30, 0}; }); }, 10, 5, Moved},
    {"occupant_of_the_next_line_removed", [](Scene& s) { GateAhead(s, false, false); }, 0, 10, 300,
     [](EngineTwin& t) {
       t.Change([](Scene& s) {
         s.baskets.pop_back();
         s.lastDrawn.pop_back();
       });
     },
     10, 5, Moved},
    // At a dead end whose pause point is the end, steps pass the end and wait nowhere; a tick
    // that reads the same time again ends its step on the pause point and begins a wait.
    {"repeated_time_reading_begins_a_wait",
     [](Scene& s) {
       s.lines.push_back(WithPause(MakeLine({0, 0, 0}, {5, 0, 0}, 1.0), {5, 0, 0}, 0.5));
       AppendBasket(s, MakeBasket({4.505, 0, 0}, 0.4, 1));
     },
     0, 10, 80, nullptr, 0, 1,
     [](const Basket& atChange, const Basket& now) { return atChange.pauseStart == 0 && now.pauseStart != 0; }},
};

class RestartTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(RestartTest, StandingBasketRestartsAsInTheReference) {
  const WakeCase& c = GetParam();
  Scene scene;
  c.build(scene);
  EngineTwin twin(scene);
  for (int tick = 0; tick < c.ticksBefore; ++tick) ASSERT_TRUE(twin.Tick(c.interval)) << "before, tick " << tick;
  ASSERT_GE(twin.StillFor(c.standing), EngineTwin::kLongStill) << "the basket never came to rest";
  const Basket atChange = twin.reference().baskets[static_cast<std::size_t>(c.standing)];

  if (c.change) c.change(twin);
  bool woke = false;
  for (int tick = 0; tick < c.ticksAfter; ++tick) {
    ASSERT_TRUE(twin.Tick(c.intervalAfter)) << "after, tick " << tick;
    woke = woke || c.woke(atChange, twin.reference().baskets[static_cast<std::size_t>(c.standing)]);
  }
  EXPECT_TRUE(woke) << "the reference never woke the basket, so the case tests nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
