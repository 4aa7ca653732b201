#pragma once

// The keys of the optional "sources" and "sinks" lists, read like the other lists (see
// LayoutReading.h): once for the loading and once for the check. A layout without them loads
// no source and no sink and runs as it always did. Used only inside scene/.

#include <vector>

#include "scene/LayoutReading.h"
#include "scene/Scene.h"

namespace kelo::layout {

// A number that only makes sense above 0 (seconds between arrivals, a basket's edge): any
// other value, a missing key included, makes the file malformed. The check places the error at
// the value, or at the entry when the key is missing.
template <typename Access>
double ReadAboveZero(Access& access, typename Access::Value entry, const char* key) {
  typename Access::Value value = access.Member(entry, key);
  const double number = access.Number(value);
  if (!(number > 0)) access.RefuseValue(entry, value, key);
  return number;
}

template <typename Access>
Source ReadSource(Access& access, typename Access::Value entry) {
  Source source;
  source.name = ReadText(access, access.Member(entry, "name"));
  source.position = ReadPoint(access, access.Member(entry, "position"));
  source.size = ReadAboveZero(access, entry, "size");
  source.every = ReadAboveZero(access, entry, "every");
  source.first = access.Number(access.Member(entry, "first"));
  source.count = access.Integer(access.Member(entry, "count"));
  source.random = access.Flag(access.Member(entry, "random"));
  return source;
}

template <typename Access>
Sink ReadSink(Access& access, typename Access::Value entry) {
  Sink sink;
  sink.name = ReadText(access, access.Member(entry, "name"));
  sink.position = ReadPoint(access, access.Member(entry, "position"));
  return sink;
}

template <typename Access>
std::vector<Source> ReadSources(Access& access, typename Access::Value root) {
  typename Access::Value list = access.Member(root, "sources");
  std::vector<Source> sources;
  for (Json::ArrayIndex i = 0; i < access.Size(list); ++i) sources.push_back(ReadSource(access, access.Element(list, i)));
  return sources;
}

template <typename Access>
std::vector<Sink> ReadSinks(Access& access, typename Access::Value root) {
  typename Access::Value list = access.Member(root, "sinks");
  std::vector<Sink> sinks;
  for (Json::ArrayIndex i = 0; i < access.Size(list); ++i) sinks.push_back(ReadSink(access, access.Element(list, i)));
  return sinks;
}

template <typename Access>
LoadedFlow ReadFlow(Access& access, typename Access::Value root) {
  LoadedFlow flow;
  flow.sources = ReadSources(access, root);
  flow.sinks = ReadSinks(access, root);
  return flow;
}

}  // namespace kelo::layout
