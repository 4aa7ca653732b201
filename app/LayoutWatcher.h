#pragma once

#include <filesystem>

#include <QObject>

#include "core/ReloadDecision.h"

class QFileSystemWatcher;
class QTimer;

namespace kelo {

// Watches the layout file for saves, whether an editor writes the file in place or renames a
// new file over it, and tells when a save has changed what the file holds.
class LayoutWatcher : public QObject {
  Q_OBJECT

 public:
  // Reads the file at once, as the version the window loads next: construct it before the
  // window's first loading. Watching starts only with Start.
  explicit LayoutWatcher(std::filesystem::path layout, QObject* parent = nullptr);

  // Watches from now on. A file saved since construction (while the start-up's message box
  // was open, say) is reported at once.
  void Start();

 signals:
  // The file holds another layout than the one read last (which it now is): load it again.
  void LayoutChanged();

 private:
  void CheckFile();

  const std::filesystem::path layout_;
  ReloadDecision decision_;
  QFileSystemWatcher* watcher_ = nullptr;  // only once started
  QTimer* settle_ = nullptr;
};

}  // namespace kelo
