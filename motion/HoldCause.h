#pragma once

// Why a basket that the motion holds back stays where it is: the answer a plant engineer wants
// for a basket stuck in a jam. Asked of the scene as it stands, with the literal predicates the
// motion rules are defined by, so it costs a scan of the lists: for the few baskets a report
// names, not for every tick.

#include "scene/Scene.h"

namespace kelo {

struct HoldCause {
  enum class Kind {
    kNone,    // no step of it is refused now
    kGate,    // the next line takes one basket at a time and is occupied
    kBasket,  // another basket is in the way of its step
  };
  Kind kind = Kind::kNone;
  int line = -1;     // the line whose step is refused
  int gate = -1;     // kGate: the line that takes one basket at a time
  int blocker = -1;  // kBasket: the basket in the way, an index into scene.baskets
};

// The first refusal among the steps basket would be offered now, over the running lines that
// hold it in list order, as the tick offers them, for a step of stepSeconds.
HoldCause ExplainHold(const Scene& scene, int basket, double stepSeconds);

}  // namespace kelo
