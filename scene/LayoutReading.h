#pragma once

// The keys of config.json as the loading reads them, written once for the two readers of a
// document: the loading, which lets jsoncpp throw for a value it cannot convert, and the
// layout check, which notes where that happens and goes on. Each reader is a template over an
// Access that reaches the document and hands its values on as Access::Value; both readers
// therefore read the same keys, in the same order, with the same conversions. Used only
// inside scene/.
//
// Every key is read whether it is present or not, so a missing key reads as null (0, 0.0,
// false, the empty text) and never keeps an earlier value.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "scene/Scene.h"
#include "scene/SceneLoading.h"
#include "scene/Utf8.h"

namespace kelo::layout {

// Goes through a list in order, as the readers below do: the element after the last one given
// is where the cursor stands, without a lookup among all the elements. Any other element, and
// anything of a value that is no array, goes through list[index].
class ListCursor {
 public:
  const Json::Value& At(const Json::Value& list, Json::ArrayIndex index) {
    if (list_ != &list || index == 0) {
      list_ = &list;
      next_ = list.isArray() ? list.begin() : Json::Value::const_iterator();
    }
    if (list.isArray() && next_ != list.end() && next_.index() == index) return *next_++;
    return list[index];
  }

 private:
  const Json::Value* list_ = nullptr;  // the list At went through last
  Json::Value::const_iterator next_;   // the element after the last one it gave
};

// The loading's access: jsoncpp's own lookups and conversions, which throw for an object where a
// number belongs, a number out of the int range, an index into an object, ... A key that is not
// written reads as null, as through the inserting access, but nothing is inserted: the check
// reads the same document.
class DirectAccess {
 public:
  using Value = const Json::Value&;  // how the readers below hand a value on
  const Json::Value& Member(const Json::Value& object, const char* key) { return object[key]; }
  const Json::Value& Element(const Json::Value& list, Json::ArrayIndex index) { return cursor_.At(list, index); }
  // 0 for anything but an array or an object.
  Json::ArrayIndex Size(const Json::Value& list) { return list.size(); }
  std::string Text(const Json::Value& value) { return value.asString(); }
  double Number(const Json::Value& value) { return value.asDouble(); }
  int32_t Integer(const Json::Value& value) { return value.asInt(); }
  bool Flag(const Json::Value& value) { return value.asBool(); }
  // A value that converts but cannot be used (key names the member of entry that value is).
  [[noreturn]] void RefuseValue(const Json::Value&, const Json::Value&, const char* key) {
    throw std::domain_error(std::string(key) + " cannot be used");
  }

 private:
  ListCursor cursor_;
};

// Names end at their first zero character. A "\uDC00" escape decodes to an ill-formed byte
// sequence, so the text is passed through ReplaceIllFormedUtf8 to keep every name well-formed UTF-8.
template <typename Access>
std::string ReadText(Access& access, typename Access::Value value) {
  const std::string text = access.Text(value);
  return ReplaceIllFormedUtf8(std::string_view(text).substr(0, text.find('\0')));
}

template <typename Access>
int32_t ReadFlag(Access& access, typename Access::Value value) {
  return access.Flag(value) ? 1 : 0;
}

// Braced initialisation evaluates in order: x, then y, then z.
template <typename Access>
Point3 ReadPoint(Access& access, typename Access::Value object) {
  return {access.Number(access.Member(object, "x")), access.Number(access.Member(object, "y")),
          access.Number(access.Member(object, "z"))};
}

template <typename Access>
IntPair ReadIntPair(Access& access, typename Access::Value object) {
  return {access.Integer(access.Member(object, "x")), access.Integer(access.Member(object, "y"))};
}

template <typename Access>
DoublePair ReadDoublePair(Access& access, typename Access::Value object) {
  return {access.Number(access.Member(object, "x")), access.Number(access.Member(object, "y"))};
}

// Every field is set from the entry, so nothing carries over from the entry before.
template <typename Access>
ConveyorLine ReadConveyorLine(Access& access, typename Access::Value entry) {
  ConveyorLine line;
  line.name = ReadText(access, access.Member(entry, "name"));
  line.position = ReadPoint(access, access.Member(entry, "position"));
  line.size = ReadPoint(access, access.Member(entry, "size"));
  line.start = ReadPoint(access, access.Member(entry, "start"));
  line.end = ReadPoint(access, access.Member(entry, "end"));
  typename Access::Value pause = access.Member(entry, "pause");
  line.pausePosition = ReadPoint(access, access.Member(pause, "position"));
  line.pauseTime = access.Number(access.Member(pause, "time"));
  line.active = ReadFlag(access, access.Member(entry, "static"));
  line.running = ReadFlag(access, access.Member(entry, "static"));
  line.frame = ReadFlag(access, access.Member(entry, "frame"));
  line.onlyOne = ReadFlag(access, access.Member(entry, "onlyone"));
  line.speed = access.Number(access.Member(entry, "speed"));
  line.order = access.Integer(access.Member(entry, "order"));
  return line;
}

// The size is taken again before each element. An object with members has a size, and the
// index access into it throws: such an "ssx" is malformed.
template <typename Access>
std::vector<ConveyorLine> ReadConveyorLines(Access& access, typename Access::Value root) {
  typename Access::Value ssx = access.Member(root, "ssx");
  std::vector<ConveyorLine> lines;
  for (Json::ArrayIndex i = 0; i < access.Size(ssx); ++i) {
    lines.push_back(ReadConveyorLine(access, access.Element(ssx, i)));
  }
  return lines;
}

template <typename Access>
Basket ReadBasket(Access& access, typename Access::Value entry) {
  Basket basket;
  basket.position = ReadPoint(access, access.Member(entry, "position"));
  basket.size = access.Number(access.Member(entry, "size"));
  basket.id = access.Integer(access.Member(entry, "id"));
  basket.pauseStart = 0;
  return basket;
}

template <typename Access>
LoadedBaskets ReadBaskets(Access& access, typename Access::Value root) {
  typename Access::Value lk = access.Member(root, "lk");
  LoadedBaskets loaded;
  for (Json::ArrayIndex i = 0; i < access.Size(lk); ++i) {
    loaded.baskets.push_back(ReadBasket(access, access.Element(lk, i)));
    loaded.lastDrawn.push_back(loaded.baskets.back().position);
  }
  return loaded;
}

template <typename Access>
LoadedView ReadViewSettings(Access& access, typename Access::Value root) {
  typename Access::Value window = access.Member(root, "window");
  LoadedView view;
  view.title = ReadText(access, access.Member(window, "name"));
  view.margin = ReadIntPair(access, access.Member(window, "margin"));
  view.position = ReadIntPair(access, access.Member(window, "position"));
  view.area = ReadDoublePair(access, access.Member(window, "area"));
  view.showLine = std::max(0, access.Integer(access.Member(window, "showline")));
  return view;
}

}  // namespace kelo::layout
