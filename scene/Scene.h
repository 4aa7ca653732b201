#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo {

// Two points are the same when their distance is below this, in scene units; the on-line
// tests compare raw cross and dot products with it, and a basket whose centre moved less than
// this since the last frame counts as standing still.
inline constexpr double kEpsilon = 1e-6;

// A point or vector in scene units. x grows to the right and y downwards in the top view;
// z is a height that is never drawn.
struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  bool operator==(const Point3&) const = default;
};

// One straight conveyor segment, one entry of "ssx". start, end and pausePosition are
// relative to position; baskets move from start towards end.
struct ConveyorLine {
  Point3 position;       // origin, and top-left corner of the frame rectangle; scene units
  Point3 size;           // extent of the frame rectangle from position; z is only stored
  int32_t active = 0;    // 0 or 1: running state the motion step obeys
  int32_t running = 0;   // 0 or 1: state the user asked for; the next tick copies it to active
  int32_t frame = 0;     // 0 or 1: the frame rectangle is drawn
  int32_t onlyOne = 0;   // 0 or 1: takes one basket at a time (successor gating)
  std::string name;      // UTF-8 label drawn at the centre of the frame
  Point3 start;          // relative to position; scene units
  Point3 end;            // relative to position; scene units
  Point3 pausePosition;  // relative to position; scene units
  double pauseTime = 0.0;  // seconds a basket waits at the pause point; <= 0: no pause point
  int32_t order = 0;       // kept from the file; nothing depends on it
  double speed = 0.0;      // scene units per second; negative runs towards start

  bool operator==(const ConveyorLine&) const = default;
};

// One square basket, one entry of "lk" or added by the user.
struct Basket {
  Point3 position;         // centre, absolute scene units
  double size = 0.0;       // edge length of the square, scene units
  int32_t id = 0;          // baskets with equal ids never hold each other back
  int32_t pauseStart = 0;  // process clock (ms) at arrival on a pause point; 0: not waiting

  bool operator==(const Basket&) const = default;
};

// Where baskets come into the layout: one entry of "sources". Arrivals queue at the source and
// enter, one a tick at most, as a new basket at position whenever no basket takes that place.
struct Source {
  std::string name;     // UTF-8, for the report
  Point3 position;      // where an arriving basket is put: its centre, absolute scene units
  double size = 0.0;    // edge length of the baskets it makes, scene units; above 0
  double every = 0.0;   // seconds between arrivals (the mean of them when random); above 0
  double first = 0.0;   // seconds of the simulated clock at which the first basket arrives
  int32_t count = 0;    // arrivals in all; 0: no limit
  bool random = false;  // true: exponential times between arrivals, mean `every`

  bool operator==(const Source&) const = default;
};

// Where baskets leave the layout: one entry of "sinks". A basket whose centre stands on
// position at the end of a tick is taken out of the layout.
struct Sink {
  std::string name;  // UTF-8, for the report
  Point3 position;   // absolute scene units; belongs on a line's end point

  bool operator==(const Sink&) const = default;
};

struct IntPair {
  int32_t x = 0;
  int32_t y = 0;

  bool operator==(const IntPair&) const = default;
};

struct DoublePair {
  double x = 0.0;
  double y = 0.0;

  bool operator==(const DoublePair&) const = default;
};

// Geometry of the view. The drawing is area / scale pixels, each side truncated toward zero.
struct ViewSettings {
  std::string title;                // UTF-8 window caption; empty until loaded
  IntPair margin{80, 150};          // pixels added to the drawing's size for the window's size
  IntPair position{30, 80};         // top-left of the drawing in the client area, pixels
  DoublePair area{15.0, 8.0};       // extent of the drawn scene, scene units
  int32_t showLine = 3;             // baskets listed in the coordinate list; never negative
  double scale = 0.01;              // scene units per pixel; never changes

  bool operator==(const ViewSettings&) const = default;
};

// The whole state of the simulation, as plain data: it can be copied and compared, and a test
// builds one from records. One exists in the program, inside the simulation core; every
// operation takes the scene it works on as an argument. Whoever shares a scene between threads
// guards it with a lock of its own.
//
// Invariants: lastDrawn.size() == baskets.size() after every operation, entry i belonging
// to basket i; lines are only replaced as a whole; baskets are replaced as a whole or grow
// at their end, so an index stays valid until its list is next replaced.
struct Scene {
  std::vector<ConveyorLine> lines;
  std::vector<Basket> baskets;
  std::vector<Point3> lastDrawn;  // where basket i stood when the previous frame drew it
  ViewSettings view;
  uint32_t lastStepTick = 0;      // tick counter (ms) at the last motion tick; 0: none yet
  std::vector<Source> sources;    // in the order of "sources"; loaded with the lines
  std::vector<Sink> sinks;        // in the order of "sinks"; loaded with the lines

  // Field by field; doubles compare by value, so a NaN anywhere makes two scenes differ.
  bool operator==(const Scene&) const = default;
};

// After a frame has drawn the scene: lastDrawn becomes where every basket stands, one entry
// per basket (whatever its length was before).
void RememberDrawnPositions(Scene& scene);

}  // namespace kelo
