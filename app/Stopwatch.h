#pragma once

#include <cstdint>

#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/Clock.h"

namespace kelo {

// The stopwatch beside the buttons. A run counts from the process clock as it reads at the
// start; at once and then 50 ms after each cycle it reports the time since then and asks for a
// frame, so a running stopwatch keeps the scene moving even without the refresh. It works on
// the user-interface thread: a stop takes effect at once, and a run that was stopped never
// reports again.
class Stopwatch : public QObject {
  Q_OBJECT

 public:
  // clock must outlive the stopwatch.
  explicit Stopwatch(const Clock& clock, QObject* parent = nullptr);

  void Start();  // a new run from zero, also when one runs already
  void Stop();   // the reported time stays where it is
  bool Running() const { return running_; }

 signals:
  void TimeChanged(const QString& text);  // "H:MM:SS.mmm" since the start of the run
  void FrameWanted();

 private:
  void Cycle();

  const Clock& clock_;
  QTimer cycle_;  // single shot: the period runs from the end of a cycle, as a sleep would
  int32_t start_ = 0;  // the process clock at the start of the run, ms
  bool running_ = false;
};

}  // namespace kelo
