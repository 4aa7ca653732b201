#include "app/LayoutWatcher.h"

#include <chrono>
#include <utility>

#include <QFileSystemWatcher>
#include <QTimer>

namespace kelo {

namespace {

using namespace std::chrono_literals;

// How long a saved layout must stay unchanged before it is read: an editor saves in several
// steps (write a temporary file, rename it, touch its attributes).
constexpr auto kSettleDelay = 150ms;

}  // namespace

LayoutWatcher::LayoutWatcher(std::filesystem::path layout, QObject* parent)
    : QObject(parent), layout_(std::move(layout)), decision_(layout_) {}

void LayoutWatcher::Start() {
  if (watcher_ != nullptr) return;
  watcher_ = new QFileSystemWatcher(this);
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleDelay);
  connect(settle_, &QTimer::timeout, this, &LayoutWatcher::CheckFile);
  // The directory too: an editor that saves by renaming a new file over the old one leaves a
  // watch on the file itself with nothing to watch.
  const QString directory = QString::fromStdString(
      (layout_.has_parent_path() ? layout_.parent_path() : std::filesystem::path(".")).string());
  watcher_->addPath(directory);
  watcher_->addPath(QString::fromStdString(layout_.string()));
  const auto changed = [this] { settle_->start(); };
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  CheckFile();
}

void LayoutWatcher::CheckFile() {
  // The file may be new since the last change: watch it again.
  const QString file = QString::fromStdString(layout_.string());
  if (!watcher_->files().contains(file)) watcher_->addPath(file);
  if (decision_.FileChanged()) emit LayoutChanged();
}

}  // namespace kelo
