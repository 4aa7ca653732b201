#include "app/ProgramIcon.h"

// The icon lives in a resource of this static library; it must be registered explicitly,
// or the linker drops the resource's initialiser from the executable.
static void RegisterProgramResources() { Q_INIT_RESOURCE(kelo_resources); }

namespace kelo {

QIcon ProgramIcon() {
  static const bool registered = (RegisterProgramResources(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/kelo/kelo.png"));
}

}  // namespace kelo
