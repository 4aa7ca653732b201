#pragma once

#include <string>
#include <vector>

#include <QByteArray>

#include "cli/HeatGrid.h"

namespace kelo {

// What a page of a run is made of. Every figure comes from the run's JSON report, as written
// for --report; only what the report summarises is handed over whole beside it.
struct HtmlPageInput {
  std::string reportJson;   // FormatReport of the run
  QByteArray picturePng;    // the view at the end, as --snapshot writes it; empty when it cannot be drawn
  int pictureWidth = 0;     // pixels
  int pictureHeight = 0;
  HeatGrid heldHeat;        // where baskets were held, over that picture
  std::vector<std::vector<double>> sinkCycleTimes;  // per sink, the samples behind the report's cycle_time
  std::string commandLine;  // as typed, for the reader to run it again
};

// The page: one HTML document that needs no other file and no network, with the picture as a
// data: URI and the charts as inline SVG. False, with error saying why, when the report cannot
// be read. Needs a QApplication: the charts are drawn by Qt Charts.
bool FormatHtmlPage(const HtmlPageInput& input, std::string& html, std::string& error);

// The font families of every text of the page, Chinese names included, as CSS lists them.
extern const char* const kPageFontFamilies;

}  // namespace kelo
